// Interim, for Windows only, until Interruption.cpp is rewritten over
// StopRequests.h for every platform; delete this file, and its block in
// CMakeLists.txt, when that lands. Holds stop requests for the whole
// command, as Interruption.cpp holds the signals today.
#include "CommandLine.h"
#include "Interruption.h"
#include "OutputText.h"
#include "StopRequests.h"

namespace ostrid::ctl {

namespace {

std::string WhatWentOut(int request, const WatchedRun &run, const std::vector<std::string> &transfers,
                        const std::string &consequence)
{
    const std::string stopped = std::string("stopped by ") + stops::Name(request);
    try {
        RequireDelivered(run, transfers, consequence);
    } catch (const CommandFailure &lost) {
        return stopped + "; " + lost.what();
    }
    return stopped + ", held back until the program had gone out whole: the timer received " +
           ListedWithAnd(transfers, run.reports.size()) + ", and nothing was sent after it";
}

} // namespace

Interrupted::Interrupted(int signal, const WatchedRun &run, const std::vector<std::string> &transfers,
                         const std::string &consequence)
    : CommandFailure(static_cast<ExitCode>(128 + signal), WhatWentOut(signal, run, transfers, consequence))
{
}

WatchedRun WatchWhole(const std::function<void()> &program, const std::vector<std::string> &transfers,
                      const std::string &consequence)
{
    // Before the first handler goes in: what the tool was started to ignore.
    static const bool started = (stops::Start(), true);
    (void)started;
    stops::Hold();
    WatchedRun run;
    try {
        run = Watch(program);
    } catch (...) {
        stops::Release();
        throw;
    }
    if (const int request = stops::Release())
        throw Interrupted(request, run, transfers, consequence);
    return run;
}

int Finish(int code)
{
    for (const int request : {1, 2, 21})
        if (code == 128 + request)
            stops::EndBy(request);
    return code;
}

} // namespace ostrid::ctl
