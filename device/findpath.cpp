// The device search: finds DeviceIdText in the present HID interface paths and
// opens the first match in both directions.
#include "DeviceSearch.h"

#include "DeviceIdentity.h"
#include "ReportChannel.h"
#include "TimerChoice.h"
#include "UniqueInterface.h"

#include <cstdio>
#include <cstring>

namespace ostrid {

namespace {

// The interfaces of the one timer the environment names, gathered in one
// enumeration: a second timer with the same names makes the choice a guess.
inline constexpr int kChosenPathsMax = 8;
inline constexpr std::size_t kPathBytes = 512;

struct Search {
    bool matched = false;
    OpenFailureSink onFailure = nullptr;
    void *context = nullptr;
    TimerChoice choice;
    // With a choice: the chosen timer's names and paths, and whether another
    // timer has the names too.
    hid::InterfaceNames chosen{};
    char paths[kChosenPathsMax][kPathBytes] = {};
    int pathCount = 0;
    bool ambiguous = false;
};

bool SameTimer(const hid::InterfaceNames &a, const hid::InterfaceNames &b)
{
    return std::strcmp(a.serial, b.serial) == 0 && std::strcmp(a.port, b.port) == 0;
}

bool TryOpen(Search &search, const char *path)
{
    if (search.onFailure == nullptr)
        return OpenConnection(path);
    hid::OpenFailure failure;
    if (OpenConnection(path, &failure))
        return true;
    search.onFailure(path, failure, search.context);
    return false;
}

bool VisitInterface(const char *path, void *context)
{
    auto &search = *static_cast<Search *>(context);
    if (!CarriesDeviceId(path))
        return true;
    if (!search.choice.Any()) {
        search.matched = true;
        // Stop at the first usable match so no earlier pair is left open.
        return !TryOpen(search, path);
    }
    // Only a timer's names are asked for, and only when a timer was chosen:
    // on Windows that takes an open of each interface.
    hid::InterfaceNames names;
    if (!hid::NameInterface(path, names) || !search.choice.Admits(names))
        return true;
    if (!search.matched) {
        search.matched = true;
        search.chosen = names;
    } else if (!SameTimer(search.chosen, names)) {
        search.ambiguous = true;
        return false;
    }
    if (search.pathCount < kChosenPathsMax && std::strlen(path) < kPathBytes)
        std::snprintf(search.paths[search.pathCount++], kPathBytes, "%s", path);
    return true;
}

} // namespace

bool OpenConnection(Connection &c, const char *path, hid::OpenFailure *failure)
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

    c.writeHandle = writer.release();
    c.readHandle = reader.release();
    c.lock = lock;
    c.owner.Take();
    c.open = true;
    c.lostBy = ConnectionLoss::None;
    return true;
}

bool OpenConnection(const char *path, hid::OpenFailure *failure)
{
    return OpenConnection(DefaultConnection, path, failure);
}

bool FindAndOpenDevice(OpenFailureSink onFailure, void *context)
{
    Search search;
    search.onFailure = onFailure;
    search.context = context;
    search.choice = EnvironmentChoice();
    hid::EnumerateInterfaces(VisitInterface, &search);
    if (search.choice.Any() && !search.ambiguous) {
        for (int i = 0; i < search.pathCount; ++i)
            if (TryOpen(search, search.paths[i]))
                break;
    }
    return search.matched;
}

} // namespace ostrid
