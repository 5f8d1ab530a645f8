// What Windows tells about each HID interface, for the listings: one
// enumeration, and only the interfaces listed are opened to ask their texts.
// Fixed buffers, no C++ runtime types.
#include "HidPort.h"
#include "WindowsInterfaces.h"

#include "DeviceIdentity.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace ostrid::hid {

namespace {

// The four hex digits after `key` ("vid_" or "pid_") in an interface path,
// either case; 0 when the path has none.
std::uint16_t IdAfter(const char *path, const char *key)
{
    const char *at = path;
    const std::size_t keyLength = std::strlen(key);
    for (; *at != '\0'; ++at)
        if (_strnicmp(at, key, keyLength) == 0)
            break;
    if (*at == '\0')
        return 0;
    char digits[5] = {};
    for (int i = 0; i < 4 && at[keyLength + i] != '\0'; ++i)
        digits[i] = at[keyLength + i];
    char *end = nullptr;
    const unsigned long value = std::strtoul(digits, &end, 16);
    return end == digits + 4 ? static_cast<std::uint16_t>(value) : 0;
}

struct Listing {
    const HidStrings &strings;
    bool timersOnly;
    InterfaceInfoVisitor visit;
    void *context;
};

bool DescribeOne(const char *path, unsigned long node, void *data)
{
    const Listing &listing = *static_cast<const Listing *>(data);
    // Each question opens the interface: the keyboards and mice of the
    // machine are left alone unless every interface is listed.
    if (listing.timersOnly && !CarriesDeviceId(path))
        return true;
    InterfaceNames names{};
    char product[kSerialBytes] = {};
    listing.strings.Ask(path, names.serial, product, sizeof product);
    PortOfNode(node, names.port);
    const InterfaceInfo info{path,
                             path,
                             IdAfter(path, "vid_"),
                             IdAfter(path, "pid_"),
                             product[0] != '\0' ? product : nullptr,
                             names.serial[0] != '\0' ? names.serial : nullptr,
                             names.port[0] != '\0' ? names.port : nullptr};
    return listing.visit(info, listing.context);
}

void Describe(InterfaceInfoVisitor visit, void *context, bool timersOnly)
{
    const HidStrings strings;
    Listing listing{strings, timersOnly, visit, context};
    ForEachInterfaceNode(DescribeOne, &listing);
}

} // namespace

void DescribeInterfaces(InterfaceInfoVisitor visit, void *context) { Describe(visit, context, false); }

void DescribeTimerInterfaces(InterfaceInfoVisitor visit, void *context) { Describe(visit, context, true); }

} // namespace ostrid::hid
