// Stop requests during a command that talks to the timer: while it waits
// for the timer, a request ends the run at once with nothing sent; once it
// has the timer, the request is held until the program's last report has
// gone, so that the timer never keeps half a program, and then the run ends
// by it (StopRequests.h).
#pragma once

#include "DeviceAccess.h"
#include "ExitCode.h"

#include <functional>

namespace ostrid::ctl {

// A run stopped by a request: its exit code is 128 + N, and Finish ends the
// process by that request.
class Interrupted : public CommandFailure {
  public:
    // `outcome` is what the program put on the wire.
    Interrupted(int request, const CommandOutcome &outcome);
};

// Runs `program` (a call of the library on the connection) as above, then
// raises Interrupted for a request that was held meanwhile. Returns what the
// program put on the wire.
CommandOutcome RunWhole(const Connection &connection, const std::function<void(ostrid_timer *)> &program);

} // namespace ostrid::ctl
