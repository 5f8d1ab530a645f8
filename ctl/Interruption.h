// SIGINT, SIGTERM and SIGHUP while a program goes out to the timer: held back
// until its last report has gone, so that the timer never keeps half a
// program, then the run ends by that signal.
#pragma once

#include "DeviceAccess.h"
#include "ExitCode.h"

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

namespace ostrid::ctl {

// Blocks the three signals for its lifetime.
class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

    // The first of the signals that arrived while they were held, 0 when none
    // did. Takes all of them, so that none ends the process when the block is
    // lifted before the run has said what it sent.
    int Take();

  private:
    sigset_t previous_;
};

// A run stopped by a signal: its exit code is 128 + N, and Finish ends the
// process by that signal.
class Interrupted : public CommandFailure {
  public:
    // `run` is what the program put on the wire, `transfers` names each of its
    // reports, `consequence` says what a lost connection meant.
    Interrupted(int signal, const WatchedRun &run, const std::vector<std::string> &transfers,
                const std::string &consequence);
};

// Runs `program` with the signals held, then raises Interrupted for one that
// arrived meanwhile. Returns what the program put on the wire.
WatchedRun WatchWhole(const std::function<void()> &program, const std::vector<std::string> &transfers,
                      const std::string &consequence);

} // namespace ostrid::ctl
