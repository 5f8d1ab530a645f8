#include "Interruption.h"

#include "CommandLine.h"
#include "OutputText.h"

#include <csignal>
#include <ctime>

namespace ostrid::ctl {

namespace {

constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t HeldSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kHeld)
        sigaddset(&set, signal);
    return set;
}

const char *SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

std::string WhatWentOut(int signal, const WatchedRun &run, const std::vector<std::string> &transfers,
                        const std::string &consequence)
{
    const std::string stopped = std::string("stopped by ") + SignalName(signal);
    try {
        RequireDelivered(run, transfers, consequence);
    } catch (const CommandFailure &lost) {
        return stopped + "; " + lost.what();
    }
    return stopped + ", held back until the program had gone out whole: the timer received " +
           ListedWithAnd(transfers, run.reports.size()) + ", and nothing was sent after it";
}

} // namespace

HeldSignals::HeldSignals()
{
    const sigset_t held = HeldSet();
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

int HeldSignals::Take()
{
    const sigset_t held = HeldSet();
    const timespec now{};
    int first = 0;
    for (int taken = sigtimedwait(&held, nullptr, &now); taken > 0;
         taken = sigtimedwait(&held, nullptr, &now))
        first = first == 0 ? taken : first;
    return first;
}

Interrupted::Interrupted(int signal, const WatchedRun &run, const std::vector<std::string> &transfers,
                         const std::string &consequence)
    : CommandFailure(static_cast<ExitCode>(128 + signal), WhatWentOut(signal, run, transfers, consequence))
{
}

WatchedRun WatchWhole(const std::function<void()> &program, const std::vector<std::string> &transfers,
                      const std::string &consequence)
{
    HeldSignals held;
    WatchedRun run = Watch(program);
    if (const int signal = held.Take())
        throw Interrupted(signal, run, transfers, consequence);
    return run;
}

int Finish(int code)
{
    for (const int signal : kHeld) {
        if (code != 128 + signal)
            continue;
        std::fflush(stderr);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return code;
}

} // namespace ostrid::ctl
