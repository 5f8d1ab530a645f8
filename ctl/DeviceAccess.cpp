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

struct OpenRefusal {
    std::string path;
    hid::OpenFailure failure;
};

void CollectRefusal(const char *path, const hid::OpenFailure &failure, void *context)
{
    static_cast<std::vector<OpenRefusal> *>(context)->push_back({path, failure});
}

[[noreturn]] void RefuseToOpen(const std::vector<OpenRefusal> &refusals)
{
    std::string message = "the timer was found but cannot be opened for writing and reading:";
    bool permission = false;
    for (const OpenRefusal &refusal : refusals) {
        message += "\n  " + VisibleText(refusal.path) + ": " + VisibleText(refusal.failure.reason);
        permission = permission || refusal.failure.problem == hid::OpenProblem::NoPermission;
    }
    const std::string remedy = permission ? PermissionRemedy() : std::string();
    if (!remedy.empty()) {
        message += "\n" + remedy;
        message.pop_back(); // the message gets its line break where it is printed
    }
    throw CommandFailure(kCannotOpen, message);
}

// The run being watched; the watcher is a plain function the library calls.
WatchedRun *gWatched = nullptr;
bool gOpenBefore = false;

void RecordTransfer(const std::uint8_t *report)
{
    Report framed{};
    std::copy(report, report + hid::kReportBytes, framed.begin());
    gWatched->reports.push_back(framed);
    if (gOpenBefore && !DeviceOpen && gWatched->failedAt == 0) {
        gWatched->failedAt = static_cast<int>(gWatched->reports.size());
        gWatched->lostBy = LostBy;
    }
}

} // namespace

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

std::string TimerText(const Timer &timer)
{
    if (!timer.serial && !timer.port)
        return "no serial, port unknown";
    std::string text = timer.serial ? "serial \"" + VisibleText(*timer.serial) + '"' : "no serial";
    if (timer.port)
        text += " at port " + VisibleText(*timer.port);
    return text;
}

namespace {

[[noreturn]] void NoTimer()
{
    throw CommandFailure(kNoDevice, std::string("no HID interface carries the timer's identity ") +
                                        DeviceIdText +
                                        "; is the timer plugged in? ('ostridctl list --all' shows every HID "
                                        "interface)");
}

std::vector<std::string> TimerTexts(const std::vector<Timer> &timers)
{
    std::vector<std::string> texts;
    for (const Timer &timer : timers)
        texts.push_back(TimerText(timer));
    return texts;
}

// What a choice asks for, and where it came from.
std::string ChoiceText(const TimerSelection &selection, const TimerChoice &choice)
{
    std::string text;
    if (choice.serial[0] != '\0')
        text = "the serial " + Quoted(choice.serial);
    if (choice.port[0] != '\0')
        text += (text.empty() ? "" : " and ") + std::string("the port ") + Quoted(choice.port);
    if (text.empty())
        text = "that name"; // a name too long for any timer
    if (!selection.serial && !selection.port)
        text += std::string(" (from ") + kSerialVariable + " or " + kPortVariable + ")";
    return text;
}

void ConnectByPath(const std::string &device)
{
    const std::vector<InterfaceEntry> entries = DescribeInterfaces();
    const auto named = std::find_if(entries.begin(), entries.end(), [&](const InterfaceEntry &entry) {
        return entry.path == device || entry.systemPath == device;
    });
    if (named == entries.end()) {
        throw CommandFailure(kNoDevice, "no HID interface has the path " + Quoted(device) +
                                            " ('ostridctl list' shows the timer's interfaces)");
    }
    if (!named->carriesIdentity) {
        throw CommandFailure(kNoDevice, Quoted(device) + " is not the timer: its path " +
                                            Quoted(named->path) + " does not carry " + DeviceIdText);
    }
    hid::OpenFailure failure;
    if (!OpenConnection(named->path.c_str(), &failure))
        RefuseToOpen({{named->path, failure}});
}

} // namespace

void Connect(const TimerSelection &selection)
{
    CloseDevice();
    if (selection.device) {
        ConnectByPath(*selection.device);
        return;
    }
    const TimerChoice choice = selection.serial || selection.port
                                   ? MakeChoice(selection.serial.value_or(""), selection.port.value_or(""))
                                   : EnvironmentChoice();
    // A lone timer is not asked its names unless they were given: the one
    // timer present is used exactly as it always was.
    const std::vector<Timer> timers = PresentTimers(!choice.Any());
    if (!choice.Any()) {
        // Never a guess between two: which is "first" changes with every
        // boot and replug.
        if (timers.size() > 1) {
            throw CommandFailure(
                kUsageError,
                "more than one timer is present: " + ListedWithAnd(TimerTexts(timers), timers.size()) +
                    "; choose one with --serial TEXT or --port PORT (or --device PATH); "
                    "nothing was sent",
                false);
        }
        std::vector<OpenRefusal> refusals;
        const bool matched = FindAndOpenDevice(CollectRefusal, &refusals);
        if (DeviceOpen)
            return;
        if (!matched)
            NoTimer();
        RefuseToOpen(refusals);
    }

    if (timers.empty())
        NoTimer();
    const std::vector<Timer> admitted = Admitted(choice, timers);
    if (admitted.empty()) {
        throw CommandFailure(kNoDevice,
                             "no timer present has " + ChoiceText(selection, choice) +
                                 "; the timers present: " + ListedWithAnd(TimerTexts(timers), timers.size()));
    }
    if (admitted.size() > 1) {
        throw CommandFailure(kUsageError,
                             "more than one timer has " + ChoiceText(selection, choice) + ": " +
                                 ListedWithAnd(TimerTexts(admitted), admitted.size()) +
                                 "; choose one with --port PORT (or --device PATH); nothing was sent",
                             false);
    }
    std::vector<OpenRefusal> refusals;
    for (const std::string &path : admitted.front().paths) {
        hid::OpenFailure failure;
        if (OpenConnection(path.c_str(), &failure))
            return;
        refusals.push_back({path, failure});
    }
    RefuseToOpen(refusals);
}

ConnectionScope::~ConnectionScope() { CloseDevice(); }

WatchedRun Watch(const std::function<void()> &command)
{
    WatchedRun run;
    gWatched = &run;
    gOpenBefore = DeviceOpen;
    WatchTransfers = RecordTransfer;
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
