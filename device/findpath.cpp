// The device search: finds DeviceIdText in the present HID interface paths and
// opens the first match in both directions.
#include "DeviceSearch.h"

#include "DeviceIdentity.h"
#include "ReportChannel.h"
#include "TimerChoice.h"
#include "UniqueInterface.h"

namespace ostrid {

namespace {

struct Search {
    bool matched = false;
    OpenFailureSink onFailure = nullptr;
    void *context = nullptr;
    TimerChoice choice;
};

// Only a timer's names are asked for, and only when a timer was chosen: on
// Windows that takes an open of each interface.
bool IsChosen(const Search &search, const char *path)
{
    if (!search.choice.Any())
        return true;
    hid::InterfaceNames names;
    return hid::NameInterface(path, names) && search.choice.Admits(names);
}

bool VisitInterface(const char *path, void *context)
{
    auto &search = *static_cast<Search *>(context);
    if (!CarriesDeviceId(path) || !IsChosen(search, path))
        return true;
    search.matched = true;

    if (search.onFailure == nullptr)
        return !OpenConnection(path);
    hid::OpenFailure failure;
    if (OpenConnection(path, &failure))
        return false; // stop at the first usable match so no earlier pair is left open
    search.onFailure(path, failure, search.context);
    return true;
}

} // namespace

bool OpenConnection(const char *path, hid::OpenFailure *failure)
{
    UniqueInterface writer(hid::OpenInterface(path, hid::Access::Write, failure));
    UniqueInterface reader(hid::OpenInterface(path, hid::Access::Read, writer ? failure : nullptr));
    // A match that cannot be opened both ways is no connection: a write handle
    // that never works would report "Connected" and then send nothing.
    if (!writer || !reader)
        return false;
    hid::InterfaceLock *lock = hid::OpenLock(path, writer.get(), failure);
    if (lock == nullptr)
        return false;

    WriteHandle = writer.release();
    ReadHandle = reader.release();
    DeviceLock = lock;
    DeviceOpen = true;
    LostBy = ConnectionLoss::None;
    return true;
}

bool FindAndOpenDevice(OpenFailureSink onFailure, void *context)
{
    Search search{false, onFailure, context, EnvironmentChoice()};
    hid::EnumerateInterfaces(VisitInterface, &search);
    return search.matched;
}

} // namespace ostrid
