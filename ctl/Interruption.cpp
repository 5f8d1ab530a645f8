/*
 * Runs a program on the timer while stop requests are held back, and turns a request held
 * meanwhile into an exception. WatchWhole sets the hook that starts the hold, lets Watch run the
 * program, then clears the hook and releases the hold. Interrupted carries 128 plus the request as
 * its exit code, from which Finish recovers the request to end the process by.
 */
#include "Interruption.h"

#include "CommandLine.h"
#include "OutputText.h"
#include "ReportChannel.h"
#include "StopRequests.h"

namespace ostrid::ctl {

namespace {

std::string WhatWentOut(int request, const WatchedRun &run, const std::vector<std::string> &transfers,
                        const std::string &consequence)
{
    const std::string stopped = std::string("stopped by ") + stops::Name(request);
    // RequireDelivered throws when reports were lost; its message then replaces the sentence
    // claiming whole delivery.
    try {
        RequireDelivered(run, transfers, consequence);
    } catch (const CommandFailure &lost) {
        return stopped + "; " + lost.what();
    }
    return stopped + ", held back until the program had gone out whole: the timer received " +
           ListedWithAnd(transfers, run.reports.size()) + ", and nothing was sent after it";
}

// The library calls it once the command has the timer to itself.
void HoldFromHere() { stops::Hold(); }

} // namespace

Interrupted::Interrupted(int request, const WatchedRun &run, const std::vector<std::string> &transfers,
                         const std::string &consequence)
    : CommandFailure(static_cast<ExitCode>(128 + request), WhatWentOut(request, run, transfers, consequence))
{
}

WatchedRun WatchWhole(const std::function<void()> &program, const std::vector<std::string> &transfers,
                      const std::string &consequence)
{
    stops::EndAtOnce();
    WatchCommandStart = HoldFromHere;
    WatchedRun run;
    try {
        run = Watch(program);
    } catch (...) {
        // The hook and hold must not outlast a failed run; Release's result is dropped because the
        // failure is rethrown.
        WatchCommandStart = nullptr;
        stops::Release();
        throw;
    }
    WatchCommandStart = nullptr;
    if (const int request = stops::Release())
        throw Interrupted(request, run, transfers, consequence);
    return run;
}

int Finish(int code)
{
    // Only Interrupted makes codes above 128.
    if (code > 128)
        stops::EndBy(code - 128);
    return code;
}

} // namespace ostrid::ctl
