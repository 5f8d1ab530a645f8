/* The floor for the tool's start-up benchmark: the least a program can do to
 * program mode 1 with t1 = 2 s through hidapi. It enumerates, opens the
 * timer's interface and writes the prologue and the two reports. */
#include <hidapi/hidapi.h>

#include <string.h>

int main(void)
{
    struct hid_device_info *list = hid_enumerate(0, 0);
    const char *path = NULL;
    for (struct hid_device_info *info = list; info != NULL; info = info->next)
        if (info->vendor_id == OSTRID_VID && info->product_id == OSTRID_PID) {
            path = info->path;
            break;
        }
    if (path == NULL)
        return 3;
    hid_device *device = hid_open_path(path);
    if (device == NULL)
        return 4;

    unsigned char report[65] = {0};
    report[1] = 1; /* the prologue */
    int written = hid_write(device, report, sizeof report);
    memset(report, 0, sizeof report);
    report[1] = 0xD0; /* t1 = 2000 ms, least significant byte first */
    report[2] = 0x07;
    written += hid_write(device, report, sizeof report);
    memset(report, 0, sizeof report);
    report[34] = 1; /* relay state of the second period */
    report[64] = 1; /* mode 1 */
    written += hid_write(device, report, sizeof report);

    hid_close(device);
    hid_free_enumeration(list);
    return written == 3 * (int)sizeof report ? 0 : 5;
}
