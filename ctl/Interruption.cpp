/*
 * Runs a timer program so that a stop request held while it goes out is reported only after it has
 * ended. RunWhole puts a StartWatch around the program, then reads the connection's last command
 * and throws Interrupted if a request was held. Finish turns that exception's code back into the
 * signal.
 */
#include "Interruption.h"

#include "CommandLine.h"
#include "OutputText.h"
#include "StopRequests.h"

namespace ostrid::ctl {

namespace {

// RequireDelivered serves as the test here: if it throws, only its message is kept, since
// Interrupted sets its own exit code.
std::string WhatWentOut(int request, const CommandOutcome &outcome)
{
    const std::string stopped = std::string("stopped by ") + stops::Name(request);
    try {
        RequireDelivered(outcome);
    } catch (const CommandFailure &lost) {
        return stopped + "; " + lost.what();
    }
    return stopped + ", held back until the program had gone out whole: the timer received " +
           ListedWithAnd(ProgramTransfers(), static_cast<std::size_t>(outcome.report.done)) +
           ", and nothing was sent after it";
}

// The library calls it once the command has the timer to itself.
void HoldFromHere(void *) { stops::Hold(); }

// Ends the watch however the program ends.
class StartWatch {
  public:
    explicit StartWatch(ostrid_timer *timer) : timer_(timer)
    {
        stops::EndAtOnce();
        ostrid_on_command_start(timer_, HoldFromHere, nullptr);
    }
    ~StartWatch()
    {
        // Reached with the flag unset when the program throws; after RunWhole's own call the flag
        // prevents a second release.
        if (!released_)
            Release();
    }
    StartWatch(const StartWatch &) = delete;
    StartWatch &operator=(const StartWatch &) = delete;

    // The first request held meanwhile, 0 when none was.
    int Release()
    {
        // The callback comes off first, so that no later command on this connection can start a
        // new hold.
        ostrid_on_command_start(timer_, nullptr, nullptr);
        released_ = true;
        return stops::Release();
    }

  private:
    ostrid_timer *timer_;
    bool released_ = false;
};

} // namespace

Interrupted::Interrupted(int request, const CommandOutcome &outcome)
    : CommandFailure(static_cast<ExitCode>(128 + request), WhatWentOut(request, outcome))
{
}

CommandOutcome RunWhole(const Connection &connection, const std::function<void(ostrid_timer *)> &program)
{
    int request = 0;
    {
        StartWatch watch(connection.get());
        program(connection.get());
        request = watch.Release();
    }
    const CommandOutcome outcome = LastCommand(connection);
    // A held request takes precedence over a failed delivery; without one, the caller gets the
    // outcome unchecked, even a failed one.
    if (request != 0)
        throw Interrupted(request, outcome);
    return outcome;
}

// For example, 130 gives 130 - 128 = 2, which is SIGINT.
int Finish(int code)
{
    // Only Interrupted makes codes above 128.
    if (code > 128)
        stops::EndBy(code - 128);
    return code;
}

} // namespace ostrid::ctl
