// The device search: finds DeviceIdText in the present HID interface paths and
// opens the first match in both directions.
#include "DeviceIdentity.h"
#include "ReportChannel.h"
#include "UniqueInterface.h"

#include <cstring>

namespace ostrid {

namespace {

struct Search {
    bool matched = false;
};

bool VisitInterface(const char *path, void *context)
{
    auto &search = *static_cast<Search *>(context);
    // Byte for byte, at any position: capitals do not match.
    if (std::strstr(path, DeviceIdText) == nullptr)
        return true;
    search.matched = true;

    UniqueInterface writer(hid::OpenInterface(path, hid::Access::Write));
    UniqueInterface reader(hid::OpenInterface(path, hid::Access::Read));
    // A match that cannot be opened both ways is no connection: a write handle
    // that never works would report "Connected" and then send nothing.
    if (!writer || !reader)
        return true;

    WriteHandle = writer.release();
    ReadHandle = reader.release();
    DeviceOpen = true;
    // Stop at the first usable match so no earlier pair is left open.
    return false;
}

} // namespace

bool FindAndOpenDevice()
{
    Search search;
    hid::EnumerateInterfaces(VisitInterface, &search);
    return search.matched;
}

} // namespace ostrid
