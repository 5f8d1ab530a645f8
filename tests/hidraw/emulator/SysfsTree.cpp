/*
 * Builds and removes the files, directories and links that make an emulated interface look like a
 * USB HID device under /sys. The path helpers nest from USB device to USB interface to HID device
 * to hidraw entry, and AddInterface fills these levels from the top down, so every link's target
 * exists before the link. Building and clearing throw on failure, while RemoveInterface ignores
 * errors. ClearTree deletes whole trees under /sys, so SysfsIsPrivate must have returned true
 * before it is called.
 */
#include "SysfsTree.h"

#include <sys/mount.h>
#include <sys/statfs.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>

namespace emuhid {

namespace fs = std::filesystem;

namespace {

constexpr int kHidrawMajor = 243;
const fs::path kUsbHost = "/sys/devices/pci0000:00/0000:00:14.0/usb1";

// The values go straight to snprintf, so strings must be passed as C strings; a result longer than
// 255 characters is cut.
std::string Format(const char *format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

void WriteFile(const fs::path &path, std::string_view content)
{
    // Does not create directories: the parent must exist, or the open fails and the check below
    // throws.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file)
        throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
}

// Relative links, as sysfs has them.
void Link(const fs::path &link, const fs::path &target)
{
    // The path is worked out from the folder that holds the link: for a USB device at port 1-2,
    // subsystem becomes ../../../../../bus/usb.
    fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

fs::path UsbDevice(const Interface &i) { return kUsbHost / i.port; }
fs::path UsbInterface(const Interface &i)
{
    return UsbDevice(i) / (std::string(i.port) + ":1." + std::to_string(i.usbInterface));
}
fs::path HidDevice(const Interface &i)
{
    // Bus, vendor, product and instance in hex: vendor 0x1234, product 0xABCD and instance 1 give
    // 0003:1234:ABCD.0001.
    return UsbInterface(i) / Format("0003:%04X:%04X.%04X", i.vendor, i.product, i.instance);
}
fs::path HidrawDevice(const Interface &i)
{
    return HidDevice(i) / "hidraw" / ("hidraw" + std::to_string(i.hidraw));
}
fs::path ClassEntry(const Interface &i)
{
    return fs::path("/sys/class/hidraw") / ("hidraw" + std::to_string(i.hidraw));
}

} // namespace

bool SysfsIsPrivate()
{
    struct statfs info {};
    // A failed statfs counts as not private, which makes main refuse to run.
    return statfs("/sys", &info) == 0 && info.f_type == TMPFS_MAGIC;
}

void ClearTree()
{
    for (const char *top : {"/sys/devices", "/sys/bus", "/sys/class"})
        fs::remove_all(top);
    // A node still served by an emulator that died is unmounted first.
    for (const fs::directory_entry &entry : fs::directory_iterator("/dev"))
        if (entry.path().filename().string().starts_with("hidraw")) {
            // The result is ignored because an entry may well be a plain file or a link. Detaching
            // works even while handles are open, and a path that is still a mount point could not
            // be removed.
            umount2(entry.path().c_str(), MNT_DETACH);
            fs::remove(entry.path());
        }
}

void AddInterface(const Interface &i, bool node)
{
    const fs::path bus = "/sys/bus";
    fs::create_directories(bus / "usb");
    fs::create_directories(bus / "hid");
    fs::create_directories("/sys/class/hidraw");

    const std::string usbProduct = Format("%x/%x/%x", i.vendor, i.product, i.release);
    // Derived from the node number so that interfaces with different nodes get different values:
    // hidraw1 gives device 003 with minor 2.
    const int devnum = i.hidraw + 2;

    const fs::path usbDevice = UsbDevice(i);
    fs::create_directories(usbDevice);
    WriteFile(usbDevice / "uevent",
              Format("MAJOR=189\nMINOR=%d\nDEVNAME=bus/usb/001/%03d\nDEVTYPE=usb_device\nDRIVER=usb\n"
                     "PRODUCT=%s\nTYPE=0/0/0\nBUSNUM=001\nDEVNUM=%03d\n",
                     devnum - 1, devnum, usbProduct.c_str(), devnum));
    // A second interface of the device finds it there already.
    if (!fs::is_symlink(usbDevice / "subsystem"))
        Link(usbDevice / "subsystem", bus / "usb");
    WriteFile(usbDevice / "idVendor", Format("%04x\n", i.vendor));
    WriteFile(usbDevice / "idProduct", Format("%04x\n", i.product));
    WriteFile(usbDevice / "bcdDevice", Format("%04x\n", i.release));
    WriteFile(usbDevice / "manufacturer", std::string(i.manufacturer) + '\n');
    WriteFile(usbDevice / "product", std::string(i.productName) + '\n');
    // Without a serial the file is left out altogether, while HID_UNIQ below stays as an empty
    // entry.
    if (*i.serial != '\0')
        WriteFile(usbDevice / "serial", std::string(i.serial) + '\n');

    const fs::path usbInterface = UsbInterface(i);
    fs::create_directories(usbInterface);
    WriteFile(usbInterface / "uevent",
              Format("DEVTYPE=usb_interface\nDRIVER=usbhid\nPRODUCT=%s\nTYPE=0/0/0\nINTERFACE=3/0/0\n"
                     "MODALIAS=usb:v%04Xp%04Xd%04Xdc00dsc00dp00ic03isc00ip00in%02X\n",
                     usbProduct.c_str(), i.vendor, i.product, i.release, i.usbInterface));
    // Unlike the device's link, this one is not checked for first, so adding the same interface
    // twice without removing it throws.
    Link(usbInterface / "subsystem", bus / "usb");
    WriteFile(usbInterface / "bInterfaceNumber", Format("%02X\n", i.usbInterface));
    WriteFile(usbInterface / "bInterfaceClass", "03\n");

    const fs::path hidDevice = HidDevice(i);
    fs::create_directories(hidDevice);
    WriteFile(
        hidDevice / "uevent",
        Format(
            "DRIVER=hid-generic\nHID_ID=0003:%08X:%08X\nHID_NAME=%s\nHID_PHYS=usb-0000:00:14.0-%s/input%d\n"
            "HID_UNIQ=%s\nMODALIAS=hid:b0003g0001v%08Xp%08X\n",
            i.vendor, i.product, HidName(i).c_str(), i.port + 2, i.usbInterface, i.serial, i.vendor,
            i.product));
    Link(hidDevice / "subsystem", bus / "hid");
    // The descriptor is binary and may hold zero bytes, so its length is passed along with it.
    WriteFile(hidDevice / "report_descriptor",
              std::string_view(reinterpret_cast<const char *>(i.descriptor.data()), i.descriptor.size()));

    const fs::path hidraw = HidrawDevice(i);
    fs::create_directories(hidraw);
    WriteFile(hidraw / "uevent",
              Format("MAJOR=%d\nMINOR=%d\nDEVNAME=hidraw%d\n", kHidrawMajor, i.hidraw, i.hidraw));
    WriteFile(hidraw / "dev", Format("%d:%d\n", kHidrawMajor, i.hidraw));
    Link(hidraw / "subsystem", "/sys/class/hidraw");
    Link(hidraw / "device", hidDevice);
    // Enumeration starts from the class folder, so this link comes last, when all it leads to is
    // complete.
    Link(ClassEntry(i), hidraw);

    if (node)
        WriteFile(NodePath(i), "");
}

void RemoveInterface(const Interface &i)
{
    // Runs inside a FUSE callback: reports nothing, throws nothing.
    std::error_code ignored;
    fs::remove(ClassEntry(i), ignored);
    // Takes everything below the USB device with it, including any other interface on the same
    // port. Links inside are deleted without being followed, so the bus and class folders stay.
    fs::remove_all(UsbDevice(i), ignored);
    fs::remove(NodePath(i), ignored);
}

} // namespace emuhid
