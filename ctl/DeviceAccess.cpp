/*
 * Connects the tool's commands to the library's one global connection and turns what went wrong
 * into CommandFailure with an exit code and a readable message. Connect opens the device, Watch
 * runs library calls while a hook records each report, and RequireDelivered afterwards raises if
 * the run was refused or lost the connection. The library reports through plain function pointers
 * and global variables, so the callbacks here get their target through a context pointer or
 * gWatched. One Watch must end before the next begins.
 */
#include "DeviceAccess.h"

#include "DeviceIdentity.h"
#include "DeviceSearch.h"
#include "ExitCode.h"
#include "OstridProgrammer.h"
#include "OutputText.h"
#include "Remedy.h"
#include "ReportChannel.h"

#include <algorithm>
#include <cstring>

namespace ostrid::ctl {

namespace {

bool Collect(const hid::InterfaceInfo &info, void *context)
{
    InterfaceEntry entry;
    entry.path = info.path;
    entry.systemPath = info.systemPath;
    entry.vendorId = info.vendorId;
    entry.productId = info.productId;
    // hidapi gives an empty text where the device has none.
    if (info.product != nullptr && *info.product != '\0')
        entry.product = info.product;
    if (info.serial != nullptr && *info.serial != '\0')
        entry.serial = info.serial;
    // The identity is judged from the path text, not from the vendor and product numbers; Connect
    // relies on this flag to turn away other devices.
    entry.carriesIdentity = CarriesDeviceId(info.path);
    static_cast<std::vector<InterfaceEntry> *>(context)->push_back(std::move(entry));
    return true;
}

struct OpenRefusal {
    std::string path;
    hid::OpenFailure failure;
};

void CollectRefusal(const char *path, const hid::OpenFailure &failure, void *context)
{
    static_cast<std::vector<OpenRefusal> *>(context)->push_back({path, failure});
}

// Lists every refusal on its own line, so that with several matching interfaces each reason is
// seen. One permission problem among them is enough to add the remedy.
[[noreturn]] void RefuseToOpen(const std::vector<OpenRefusal> &refusals)
{
    std::string message = "the timer was found but cannot be opened for writing and reading:";
    bool permission = false;
    for (const OpenRefusal &refusal : refusals) {
        message += "\n  " + VisibleText(refusal.path) + ": " + VisibleText(refusal.failure.reason);
        permission = permission || refusal.failure.problem == hid::OpenProblem::NoPermission;
    }
    const std::string remedy = permission ? PermissionRemedy() : std::string();
    // The remedy can be empty. Otherwise it has to end in a line break, because its last character
    // is dropped.
    if (!remedy.empty()) {
        message += "\n" + remedy;
        message.pop_back(); // the message gets its line break where it is printed
    }
    throw CommandFailure(kCannotOpen, message);
}

// The run being watched; the watcher is a plain function the library calls.
WatchedRun *gWatched = nullptr;
// Whether the connection was open when Watch began. Without it, a run made with the connection
// closed would count its first transfer as a failure.
bool gOpenBefore = false;

void RecordTransfer(const std::uint8_t *report)
{
    Report framed{};
    std::copy(report, report + hid::kReportBytes, framed.begin());
    gWatched->reports.push_back(framed);
    // The first transfer that finds the connection gone is the one that lost it; later reports are
    // still recorded but leave the number alone. If the second transfer closes it, reports holds
    // two entries and failedAt becomes 2.
    if (gOpenBefore && !DeviceOpen && gWatched->failedAt == 0) {
        gWatched->failedAt = static_cast<int>(gWatched->reports.size());
        gWatched->lostBy = LostBy;
    }
}

} // namespace

std::vector<InterfaceEntry> DescribeInterfaces()
{
    std::vector<InterfaceEntry> entries;
    hid::DescribeInterfaces(Collect, &entries);
    return entries;
}

// Drops any connection already open and leaves none behind, so a command must call Connect after
// probing, not before.
std::optional<hid::OpenFailure> ProbeInterface(const std::string &path)
{
    CloseDevice();
    hid::OpenFailure failure;
    if (!OpenConnection(path.c_str(), &failure))
        return failure;
    CloseDevice();
    return std::nullopt;
}

const char *IdentityText() { return DeviceIdText; }

void Connect(const std::optional<std::string> &device)
{
    CloseDevice();
    if (!device) {
        std::vector<OpenRefusal> refusals;
        const bool matched = FindAndOpenDevice(CollectRefusal, &refusals);
        // The search's result tells only whether an interface matched; whether one opened is read
        // from DeviceOpen. A match that did not open ends in kCannotOpen, no match in kNoDevice.
        if (DeviceOpen)
            return;
        if (!matched) {
            throw CommandFailure(kNoDevice, std::string("no HID interface carries the timer's identity ") +
                                                DeviceIdText +
                                                "; is the timer plugged in? ('ostridctl list --all' "
                                                "shows every HID interface)");
        }
        RefuseToOpen(refusals);
    }

    const std::vector<InterfaceEntry> entries = DescribeInterfaces();
    const auto named = std::find_if(entries.begin(), entries.end(), [&](const InterfaceEntry &entry) {
        return entry.path == *device || entry.systemPath == *device;
    });
    if (named == entries.end()) {
        throw CommandFailure(kNoDevice, "no HID interface has the path " + Quoted(*device) +
                                            " ('ostridctl list' shows the timer's interfaces)");
    }
    // Checked before opening, so that a wrongly named interface is never opened or written to.
    if (!named->carriesIdentity) {
        throw CommandFailure(kNoDevice, Quoted(*device) + " is not the timer: its path " +
                                            Quoted(named->path) + " does not carry " + DeviceIdText);
    }
    hid::OpenFailure failure;
    if (!OpenConnection(named->path.c_str(), &failure))
        RefuseToOpen({{named->path, failure}});
}

ConnectionScope::~ConnectionScope() { CloseDevice(); }

WatchedRun Watch(const std::function<void()> &command)
{
    WatchedRun run;
    gWatched = &run;
    gOpenBefore = DeviceOpen;
    WatchTransfers = RecordTransfer;
    // The hook and gWatched point at a local variable, so both are cleared before an exception
    // leaves as well as on the normal way out.
    try {
        command();
    } catch (...) {
        WatchTransfers = nullptr;
        gWatched = nullptr;
        throw;
    }
    WatchTransfers = nullptr;
    gWatched = nullptr;
    run.refused = CommandRefused;
    if (run.refused == Refusal::LockFailed)
        run.lockFailure = LockFailure.reason;
    return run;
}

void RequireDelivered(const WatchedRun &run, const std::vector<std::string> &transfers,
                      const std::string &consequence)
{
    if (run.refused == Refusal::Busy) {
        throw CommandFailure(kBusy,
                             "the timer is busy: the programs ahead of this one kept it for longer than " +
                                 std::to_string(kLockWaitMs / 1000) +
                                 " s; nothing was sent (try again when they are done)");
    }
    if (run.refused == Refusal::LockFailed) {
        throw CommandFailure(kCannotOpen, "the timer's lock could not be taken: " +
                                              VisibleText(run.lockFailure) + "; nothing was sent");
    }
    if (run.failedAt == 0)
        return;
    // failedAt counts from 1, so `transfers` needs a name for every transfer of the run. With the
    // program's names and failedAt 3, the failed one is "report 2" and the first two names are
    // listed as gone out.
    const auto at = static_cast<std::size_t>(run.failedAt);
    const std::string &failed = transfers.at(at - 1);
    std::string message;
    if (run.lostBy == ConnectionLoss::NoAnswer) {
        message = "the timer did not answer " + failed + " within " + std::to_string(kReadTimeoutMs / 1000) +
                  " s; the library closed the connection, ";
    } else if (run.lostBy == ConnectionLoss::AnswerFailed) {
        message = "the connection failed at the answer to " + failed +
                  ", which had gone out; the library closed it, ";
    } else {
        message = "the connection failed at " + failed;
        message += at > 1 ? ", after " + ListedWithAnd(transfers, at - 1) + " had gone out"
                          : ", before anything went out";
        message += "; the library closed it, ";
    }
    message += consequence;
    throw CommandFailure(kTransferFailed, message);
}

const std::vector<std::string> &ProgramTransfers()
{
    static const std::vector<std::string> names{"the prologue", "report 1", "report 2"};
    return names;
}

} // namespace ostrid::ctl
