/* Waits until a HID interface whose path holds TEXT is present (or absent),
 * as a Windows program sees it: Wine adds a device's interface a moment after
 * the device appears, so a test waits for it before its first call.
 *
 *   hid_wait TEXT [present|absent] [SECONDS]
 *
 * Exit 0 when it happened within SECONDS (default 20), 1 when not, 2 on a
 * usage error. */
#include "HidInterfaces.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    const int present = argc < 3 || strcmp(argv[2], "present") == 0;
    const long seconds = argc > 3 ? strtol(argv[3], NULL, 10) : 20;
    if (argc < 2 || argc > 4 || (argc > 2 && !present && strcmp(argv[2], "absent") != 0) || seconds <= 0) {
        fprintf(stderr, "usage: hid_wait TEXT [present|absent] [SECONDS]\n");
        return 2;
    }
    const long waited = WaitForHidInterface(argv[1], present, (DWORD)(seconds * 1000));
    if (waited < 0) {
        printf("hid_wait: no HID interface holding %s became %s within %ld s\n", argv[1],
               present ? "present" : "absent", seconds);
        HidInterfacePresent("", 1);
        return 1;
    }
    printf("hid_wait: %s %s after %ld ms\n", argv[1], present ? "present" : "absent", waited);
    return 0;
}
