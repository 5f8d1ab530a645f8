// The tool's side of the device, all of it through the library's ostrid.h:
// opening the timer a command talks to, and what a command came to. The
// listings of every HID interface come from TimerList (ListCommand.cpp).
#pragma once

#include "ostrid.h"

#include "TimerList.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrid::ctl {

// The device's identity text, "vid_XXXX&pid_XXXX".
const char *IdentityText();

// Which timer a command talks to: one interface by its path, or a timer by
// its serial, its port or both; none of them given, the one that
// OSTRID_TIMER_SERIAL and OSTRID_TIMER_PORT name, or the one timer present.
struct TimerSelection {
    std::optional<std::string> device;
    std::optional<std::string> serial;
    std::optional<std::string> port;
};

// A timer as messages name it: 'serial "OT-1" at port 1-2', 'serial "OT-1"'
// where the port is unknown, 'no serial at port 1-2'.
std::string TimerText(const Timer &timer);

// One connection, opened by ostrid_open and closed with the object.
class Connection {
  public:
    // Opens the timer `selection` names. Raises CommandFailure kNoDevice when
    // nothing present is the timer chosen, kUsageError (without the usage)
    // when more than one timer fits, or kCannotOpen with the system's reasons
    // and the remedy. Nothing of a timer that was not chosen is opened.
    explicit Connection(const TimerSelection &selection);

    ostrid_timer *get() const { return timer_.get(); }

  private:
    struct Close {
        void operator()(ostrid_timer *timer) const { ostrid_close(timer); }
    };
    std::unique_ptr<ostrid_timer, Close> timer_;
};

// What the connection's last command put on the wire, and the library's
// words for a failure (made visible, on one line).
struct CommandOutcome {
    ostrid_command_report report{};
    std::string failure;
};
CommandOutcome LastCommand(const Connection &connection);

// Raises CommandFailure for a command that did not go out whole: kBusy when
// the programs ahead of it kept the timer past the wait, kCannotOpen when
// the system refused the timer's lock, kTransferFailed when the connection
// failed (the message says at which transfer) or for anything else.
void RequireDelivered(const CommandOutcome &outcome);

// The names of a timer program's three transfers.
const std::vector<std::string> &ProgramTransfers();

} // namespace ostrid::ctl
