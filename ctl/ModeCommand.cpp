// mode N: programs one of the modes 1 ... 9 the way the main window's Send
// does: the same floor, the same one library call per mode.
#include "Commands.h"
#include "CoreError.h"
#include "DeviceAccess.h"
#include "Durations.h"
#include "Interruption.h"
#include "ModeProgram.h"
#include "OutputText.h"
#include "TimeText.h"

namespace ostrid::ctl {

namespace {

using core::kInitialT1Ms;
using core::kInitialT2Ms;

struct Time {
    std::uint32_t sent = 0;  // after the floor
    std::uint32_t given = 0; // as typed, or the initial time
};

Time TimeOption(const char *name, const std::optional<std::string> &text, std::uint32_t initial)
{
    Time time;
    try {
        time.given = text ? ParseTime(*text) : initial;
    } catch (const core::Error &error) {
        // The message quotes the typed text as the windows do; here it also
        // has to stay one harmless line on a terminal.
        throw CommandFailure(kUsageError, std::string(name) + ": " + VisibleText(error.message()));
    }
    time.sent = core::FloorTimerDuration(time.given);
    return time;
}

std::string Describe(const char *name, const Time &time)
{
    std::string text = std::string(name) + " " + std::to_string(time.sent) + " ms";
    if (time.sent != time.given)
        text += " (raised from " + std::to_string(time.given) + " ms, the shortest time the timer takes)";
    return text;
}

} // namespace

ExitCode ProgramMode(const ModeOptions &options, std::FILE *out)
{
    const int mode = options.mode;
    if (mode == core::kSequenceMode) {
        throw CommandFailure(kUsageError,
                             "mode 10 runs a programmable sequence: send it with 'ostridctl sequence FILE'");
    }
    if (mode < 1 || mode > core::kModeCount) {
        throw CommandFailure(kUsageError, "there is no mode " + std::to_string(mode) +
                                              ": modes 1 to 9 take times, mode 10 a sequence file");
    }
    const core::ModeTimes takes = core::TimesOfMode(mode);
    if (options.t1 && !takes.t1)
        throw CommandFailure(kUsageError, "mode " + std::to_string(mode) + " takes no time, so no --t1");
    if (options.t2 && !takes.t2)
        throw CommandFailure(kUsageError, "mode " + std::to_string(mode) + " takes no t2, so no --t2");

    const Time t1 = takes.t1 ? TimeOption("--t1", options.t1, kInitialT1Ms) : Time{};
    const Time t2 = takes.t2 ? TimeOption("--t2", options.t2, kInitialT2Ms) : Time{};

    const Connection connection(options.timer);
    RequireDelivered(
        RunWhole(connection, [&](ostrid_timer *timer) { ostrid_mode(timer, mode, t1.sent, t2.sent); }));

    std::string said = "mode " + std::to_string(mode) + " programmed";
    if (takes.t1)
        said += ": " + Describe("t1", t1);
    if (takes.t2)
        said += ", " + Describe("t2", t2);
    WriteOutput(out, said + '\n', "the timer received the whole program");
    return kDone;
}

} // namespace ostrid::ctl
