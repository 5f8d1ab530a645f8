// The tool's side of the device: which interfaces there are and why one does
// not open, opening the one a command talks to, and running the library's
// commands while watching each transfer.
#pragma once

#include "HidPort.h"
#include "ReportChannel.h"
#include "TimerList.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrid::ctl {

// Opens the interface for writing and reading and closes it again. Empty
// when it opened both ways, else why not.
std::optional<hid::OpenFailure> ProbeInterface(const std::string &path);

// The device's identity text, "vid_XXXX&pid_XXXX".
const char *IdentityText();

// Which timer a command talks to: one interface by its path, or a timer by
// its serial, its port or both; none of them given, the one timer present,
// or the one that OSTRID_TIMER_SERIAL and OSTRID_TIMER_PORT name.
struct TimerSelection {
    std::optional<std::string> device;
    std::optional<std::string> serial;
    std::optional<std::string> port;
};

// Opens the device as the library's connection: the interface `selection`
// names, or the chosen timer's first interface that opens, or with no choice
// the first that opens, as the library's own search does. Raises
// CommandFailure kNoDevice when nothing present is the timer chosen,
// kUsageError (without the usage) when more than one timer is present and
// none was chosen, or kCannotOpen with the system's reasons and the remedy.
void Connect(const TimerSelection &selection);

// A timer as messages name it: 'serial "OT-1" at port 1-2', 'serial "OT-1"'
// where the port is unknown, 'no serial at port 1-2'.
std::string TimerText(const Timer &timer);

// Closes the library's connection when it goes out of scope.
class ConnectionScope {
  public:
    ConnectionScope() = default;
    ~ConnectionScope();
    ConnectionScope(const ConnectionScope &) = delete;
    ConnectionScope &operator=(const ConnectionScope &) = delete;
};

using Report = std::array<std::uint8_t, hid::kReportBytes>;

// What one run of library calls put on the wire.
struct WatchedRun {
    std::vector<Report> reports; // the framed output report of every transfer, in order
    int failedAt = 0;            // the transfer (1-based) that closed the connection; 0 when none did
    ConnectionLoss lostBy = ConnectionLoss::None; // why it closed
    Refusal refused = Refusal::None;              // why nothing went out on an open connection
    std::string lockFailure;                      // the system's words, when the lock failed
};

// Runs `command` and records its transfers. The reports are those the
// library framed whether or not the connection was open, so with the
// connection closed this shows a program without touching any device.
WatchedRun Watch(const std::function<void()> &command);

// Raises CommandFailure kTransferFailed when the run lost the connection,
// kBusy when the programs ahead of it kept the timer past the wait, or
// kCannotOpen when the system refused the timer's lock: `transfers` names
// each transfer (a request, for a transfer that reads its answer),
// `consequence` says what that means.
void RequireDelivered(const WatchedRun &run, const std::vector<std::string> &transfers,
                      const std::string &consequence);

// The names of a timer program's three transfers.
const std::vector<std::string> &ProgramTransfers();

} // namespace ostrid::ctl
