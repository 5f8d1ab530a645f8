// HID access through hidapi (hidraw backend) for every platform but Windows.
#include "HidPort.h"

#include <hidapi/hidapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace ostrid::hid {

namespace {

struct EnumerationDeleter {
    void operator()(hid_device_info *list) const { hid_free_enumeration(list); }
};

// Windows interface paths carry "vid_xxxx&pid_xxxx"; hidapi paths do not. The
// prefix puts the identity where the device search looks for it.
std::string PathText(const hid_device_info &info)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x#", info.vendor_id, info.product_id);
    return std::string(prefix) + (info.path != nullptr ? info.path : "");
}

// The hidapi path behind a path text: everything after the prefix's closing '#'.
const char *HidapiPath(const char *pathText)
{
    constexpr std::size_t kPrefixLength = sizeof("hid#vid_0000&pid_0000#") - 1;
    const std::string_view text(pathText);
    if (text.size() < kPrefixLength || text.substr(0, 4) != "hid#")
        return pathText;
    return pathText + kPrefixLength;
}

hid_device *Device(Handle handle) { return static_cast<hid_device *>(handle); }

} // namespace

void EnumerateInterfaces(InterfaceVisitor visit, void *context)
{
    std::unique_ptr<hid_device_info, EnumerationDeleter> list(hid_enumerate(0, 0));
    for (const hid_device_info *info = list.get(); info != nullptr; info = info->next) {
        if (!visit(PathText(*info).c_str(), context))
            break;
    }
}

// hidraw opens a node read-write and shares it with other openers; the
// direction only documents the caller's intent.
Handle OpenInterface(const char *path, Access) { return hid_open_path(HidapiPath(path)); }

int WriteReport(Handle handle, const std::uint8_t *report)
{
    const int written = hid_write(Device(handle), report, kReportBytes);
    return written > 0 ? written : 0;
}

int ReadReport(Handle handle, std::uint8_t *report, int timeoutMs)
{
    // hidapi delivers a report of an unnumbered device without its report id:
    // read the payload behind byte 0 and put the id back.
    const int received = hid_read_timeout(Device(handle), report + 1, kReportBytes - 1, timeoutMs);
    if (received <= 0)
        return 0;
    report[0] = 0;
    return received + 1;
}

void CloseInterface(Handle handle)
{
    if (handle != nullptr)
        hid_close(Device(handle));
}

} // namespace ostrid::hid
