/* ostrid_example: looks for the Ostrid relay-timer and says whether it was
 * found.
 * ostrid_example <t1 in milliseconds>: also programs it as an on-delay timer
 * (mode 1): the relay turns on t1 after the start signal.
 *
 * Built against the installed library, either way:
 *   cc ostrid_example.c $(pkg-config --cflags --libs OstridProgrammer)
 *   cmake -S . -B build && cmake --build build     (find_package) */
#include <OstridProgrammer.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Reads a count of milliseconds that fits the library's 32-bit durations. */
static int parse_milliseconds(const char *text, uint32_t *value)
{
    char *end = NULL;
    if (text[0] < '0' || text[0] > '9')
        return 0;
    errno = 0;
    const unsigned long long parsed = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed > UINT32_MAX)
        return 0;
    *value = (uint32_t)parsed;
    return 1;
}

int main(int argc, char *argv[])
{
    uint32_t t1 = 0;
    if (argc > 2 || (argc == 2 && !parse_milliseconds(argv[1], &t1))) {
        fprintf(stderr, "usage: %s [t1 in milliseconds, 0 to 4294967295]\n", argv[0]);
        return 2;
    }

    /* 1: found and opened; -1: no timer among the HID interfaces. */
    const int32_t opened = OpenDevice();
    printf("OpenDevice returned %d\n", (int)opened);
    if (opened != 1) {
        fprintf(stderr, "no Ostrid timer found\n");
        return 1;
    }
    if (argc == 2) {
        Mode_1(t1);
        printf("programmed mode 1, on delay, t1 = %lu ms\n", (unsigned long)t1);
    }
    CloseDevice();
    return 0;
}
