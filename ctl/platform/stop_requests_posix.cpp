// Stop requests as POSIX signals: SIGINT, SIGTERM, SIGHUP and SIGQUIT, and
// SIGTSTP, which stops the tool rather than ending it.
#include "StopRequests.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ostrid::ctl::stops {

namespace {

struct Request {
    int signal;
    const char *name;
    // Written whole by the handler, which may call nothing that is not
    // async-signal-safe.
    const char *endedWaiting;
};

constexpr Request kRequests[] = {
    {SIGINT, "SIGINT", "ostridctl: stopped by SIGINT while waiting for the timer; nothing was sent\n"},
    {SIGTERM, "SIGTERM", "ostridctl: stopped by SIGTERM while waiting for the timer; nothing was sent\n"},
    {SIGHUP, "SIGHUP", "ostridctl: stopped by SIGHUP while waiting for the timer; nothing was sent\n"},
    {SIGQUIT, "SIGQUIT", "ostridctl: stopped by SIGQUIT while waiting for the timer; nothing was sent\n"},
};

// Ctrl-Z. Stopped mid-program, the tool would keep the timer with half a
// program for as long as it stays stopped: held like the requests, it stops
// the tool once the program is out, and the run goes on when continued.
// While the tool waits for the timer it stops it at once as ever: nothing
// has gone out then.
constexpr int kStopSignal = SIGTSTP;

// The requests the tool was started with ignored (nohup, a script's
// background job): they stay ignored, neither caught nor held nor raised.
sigset_t gWatched;
sigset_t gMaskBefore;
bool gHolding = false;

bool Watched(int signal) { return sigismember(&gWatched, signal) == 1; }

void SetHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No request interrupts the handler of another: one message, one end.
    for (const Request &request : kRequests)
        sigaddset(&action.sa_mask, request.signal);
    sigaction(signal, &action, nullptr);
}

void EndWaiting(int signal)
{
    for (const Request &request : kRequests) {
        if (request.signal != signal)
            continue;
        const ssize_t ignored = write(STDERR_FILENO, request.endedWaiting, std::strlen(request.endedWaiting));
        static_cast<void>(ignored);
    }
    // Ends by the signal itself once the handler returns and unblocks it.
    SetHandler(signal, SIG_DFL);
    raise(signal);
}

void WatchUnlessIgnored(int signal)
{
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
        sigaddset(&gWatched, signal);
}

} // namespace

void Start()
{
    sigemptyset(&gWatched);
    for (const Request &request : kRequests)
        WatchUnlessIgnored(request.signal);
    WatchUnlessIgnored(kStopSignal);
}

void EndAtOnce()
{
    for (const Request &request : kRequests)
        if (Watched(request.signal))
            SetHandler(request.signal, EndWaiting);
}

void Hold()
{
    if (gHolding)
        return;
    sigprocmask(SIG_BLOCK, &gWatched, &gMaskBefore);
    gHolding = true;
}

int Release()
{
    int first = 0;
    bool stop = false;
    if (gHolding) {
        // Takes every pending one, so that none ends the process when the
        // mask is lifted before the run has said what it sent.
        const timespec now{};
        for (int taken = sigtimedwait(&gWatched, nullptr, &now); taken > 0;
             taken = sigtimedwait(&gWatched, nullptr, &now)) {
            if (taken == kStopSignal)
                stop = true;
            else
                first = first == 0 ? taken : first;
        }
    }
    for (const Request &request : kRequests)
        if (Watched(request.signal))
            SetHandler(request.signal, SIG_DFL);
    if (gHolding) {
        sigprocmask(SIG_SETMASK, &gMaskBefore, nullptr);
        gHolding = false;
    }
    // The program is out: now the stop it was held for, by the signal's
    // default action, unless a request ends the run anyway.
    if (stop && first == 0)
        raise(kStopSignal);
    return first;
}

const char *Name(int request)
{
    for (const Request &known : kRequests)
        if (known.signal == request)
            return known.name;
    return "a signal";
}

const char *ExitCodesHelp()
{
    return "  128+N  ended by signal N; SIGINT, SIGTERM, SIGHUP and SIGQUIT end a wait for\n"
           "         the timer at once, and wait for a program that is going out to go out\n"
           "         whole; so does SIGTSTP, which then stops the tool\n";
}

void EndBy(int request)
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (Watched(request)) {
        SetHandler(request, SIG_DFL);
        raise(request);
    }
    std::_Exit(128 + request);
}

} // namespace ostrid::ctl::stops
