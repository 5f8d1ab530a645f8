#include "DeviceAccess.h"

#include "DeviceIdentity.h"
#include "ExitCode.h"
#include "OutputText.h"
#include "Platform.h"

#include <algorithm>

namespace ostrid::ctl {

namespace {

// The variables that choose a timer where no option does; the library
// leaves them to the program (ostrid.h).
constexpr char kSerialVariable[] = "OSTRID_TIMER_SERIAL";
constexpr char kPortVariable[] = "OSTRID_TIMER_PORT";

// The library's words for the connection's last failure (with none, the
// thread's), each line made visible: a refusal to open lists an interface a
// line, and the remedy after them.
std::string LibraryWords(const ostrid_timer *timer)
{
    const std::string words = ostrid_last_error(timer);
    std::string visible;
    std::size_t start = 0;
    for (std::size_t end = words.find('\n'); start <= words.size(); end = words.find('\n', start)) {
        if (end == std::string::npos)
            end = words.size();
        visible += (start == 0 ? "" : "\n") + VisibleText(std::string_view(words).substr(start, end - start));
        start = end + 1;
    }
    return visible;
}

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

// The names a timer was chosen by, and whether the environment gave them.
struct Names {
    std::string serial;
    std::string port;
    bool fromEnvironment = false;

    bool Any() const { return !serial.empty() || !port.empty(); }
};

Names NamesOf(const TimerSelection &selection)
{
    if (selection.serial || selection.port)
        return {selection.serial.value_or(""), selection.port.value_or(""), false};
    // An empty variable chooses nothing, as a missing one.
    return {EnvironmentText(kSerialVariable).value_or(""), EnvironmentText(kPortVariable).value_or(""), true};
}

// What a choice asks for, and where it came from.
std::string ChoiceText(const Names &names)
{
    std::string text;
    if (!names.serial.empty())
        text = "the serial " + Quoted(names.serial);
    if (!names.port.empty())
        text += (text.empty() ? "" : " and ") + std::string("the port ") + Quoted(names.port);
    if (names.fromEnvironment)
        text += std::string(" (from ") + kSerialVariable + " or " + kPortVariable + ")";
    return text;
}

const char *OrNull(const std::string &name) { return name.empty() ? nullptr : name.c_str(); }

// Why --device found no timer: the path names nothing, or another device.
[[noreturn]] void NoTimerAt(const std::string &device)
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
    throw CommandFailure(kNoDevice, LibraryWords(nullptr)); // gone since the library looked
}

// Why the names given found no timer, or more than one: the timers present
// as their names tell them, none of them opened.
[[noreturn]] void NoneOrMany(int status, const Names &names)
{
    const std::vector<Timer> timers = PresentTimers();
    if (timers.empty())
        NoTimer();
    if (!names.Any()) {
        // Never a guess between two: which is "first" changes with every
        // boot and replug.
        if (status == OSTRID_AMBIGUOUS && timers.size() > 1) {
            throw CommandFailure(
                kUsageError,
                "more than one timer is present: " + ListedWithAnd(TimerTexts(timers), timers.size()) +
                    "; choose one with --serial TEXT or --port PORT (or --device PATH); nothing was sent",
                false);
        }
        // The timers changed since the library looked.
        throw CommandFailure(status == OSTRID_AMBIGUOUS ? kUsageError : kNoDevice, LibraryWords(nullptr),
                             false);
    }
    const std::vector<Timer> admitted = Admitted(MakeChoice(names.serial, names.port), timers);
    if (status == OSTRID_NOT_FOUND || admitted.size() < 2) {
        throw CommandFailure(kNoDevice,
                             "no timer present has " + ChoiceText(names) +
                                 "; the timers present: " + ListedWithAnd(TimerTexts(timers), timers.size()));
    }
    throw CommandFailure(kUsageError,
                         "more than one timer has " + ChoiceText(names) + ": " +
                             ListedWithAnd(TimerTexts(admitted), admitted.size()) +
                             "; choose one with --port PORT (or --device PATH); nothing was sent",
                         false);
}

} // namespace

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

Connection::Connection(const TimerSelection &selection)
{
    ostrid_timer *opened = nullptr;
    int status = OSTRID_OK;
    Names names;
    if (selection.device) {
        status = ostrid_open(nullptr, nullptr, selection.device->c_str(), &opened);
        if (status == OSTRID_NOT_FOUND)
            NoTimerAt(*selection.device);
    } else {
        names = NamesOf(selection);
        status = ostrid_open(OrNull(names.serial), OrNull(names.port), nullptr, &opened);
    }
    timer_.reset(opened);
    switch (status) {
    case OSTRID_OK:
        return;
    case OSTRID_NOT_FOUND:
    case OSTRID_AMBIGUOUS:
        NoneOrMany(status, names);
    default:
        // Present but refused: the library names each interface it tried,
        // with the system's reason and, for a permission, the remedy.
        throw CommandFailure(kCannotOpen, LibraryWords(nullptr));
    }
}

CommandOutcome LastCommand(const Connection &connection)
{
    CommandOutcome outcome;
    ostrid_last_command(connection.get(), &outcome.report);
    if (outcome.report.status != OSTRID_OK)
        outcome.failure = LibraryWords(connection.get());
    return outcome;
}

void RequireDelivered(const CommandOutcome &outcome)
{
    switch (outcome.report.status) {
    case OSTRID_OK:
        return;
    case OSTRID_BUSY:
        throw CommandFailure(kBusy, outcome.failure);
    case OSTRID_LOCK_REFUSED:
        throw CommandFailure(kCannotOpen, outcome.failure);
    default:
        throw CommandFailure(kTransferFailed, outcome.failure);
    }
}

const std::vector<std::string> &ProgramTransfers()
{
    static const std::vector<std::string> names{"the prologue", "report 1", "report 2"};
    return names;
}

} // namespace ostrid::ctl
