/* A stand-in for libhidapi-hidraw.so.0 for the start-up benchmark: a machine
 * with a few HID interfaces, the timer among them, whose writes all succeed
 * at once. Loaded in place of the real library through LD_LIBRARY_PATH, so
 * the tool and the C floor run unchanged and pay the same for the device. */
#include <hidapi/hidapi.h>

#include <errno.h>
#include <stddef.h>

#define INTERFACES 6

static struct hid_device_info interfaces[INTERFACES] = {
    {"/dev/hidraw0", 0x046d, 0xc52b, L"", 0x1201, L"Logitech", L"USB Receiver", 1, 2, 0, NULL,
     HID_API_BUS_USB},
    {"/dev/hidraw1", 0x046d, 0xc52b, L"", 0x1201, L"Logitech", L"USB Receiver", 0xff00, 1, 2, NULL,
     HID_API_BUS_USB},
    {"/dev/hidraw2", 0x1d50, 0x6089, L"0000", 0x0100, L"Great Scott", L"HackRF", 1, 6, 0, NULL,
     HID_API_BUS_USB},
    {"/dev/hidraw3", OSTRID_VID, OSTRID_PID, L"OT000001", 0x0100, L"Ostrid", L"Ostrid Timer", 0xff00, 1, 0,
     NULL, HID_API_BUS_USB},
    {"/dev/hidraw4", 0x0b05, 0x1939, L"", 0x0100, L"ASUS", L"Aura", 0xff72, 0xa1, 2, NULL, HID_API_BUS_USB},
    {"/dev/hidraw5", 0x04f3, 0x0c4b, L"", 0x0100, L"ELAN", L"Touchpad", 0x0d, 5, 0, NULL, HID_API_BUS_I2C},
};

static struct hid_device_ {
    int unused;
} opened;

int hid_init(void) { return 0; }
int hid_exit(void) { return 0; }

struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    (void)vendor_id;
    (void)product_id;
    for (int i = 0; i + 1 < INTERFACES; ++i)
        interfaces[i].next = &interfaces[i + 1];
    return &interfaces[0];
}

void hid_free_enumeration(struct hid_device_info *devs) { (void)devs; }

hid_device *hid_open_path(const char *path)
{
    (void)path;
    return &opened;
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    (void)dev;
    (void)data;
    return (int)length;
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    (void)dev;
    (void)milliseconds;
    for (size_t i = 0; i < length; ++i)
        data[i] = 0;
    return (int)length;
}

void hid_close(hid_device *dev) { (void)dev; }

const wchar_t *hid_error(hid_device *dev)
{
    (void)dev;
    return L"Success";
}
