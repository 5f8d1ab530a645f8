// A library call that may wait for the timer, made without freezing the
// windows.
#pragma once

#include "CommandOutcome.h"

#include <functional>

namespace ostrid {

// Runs `call` on a thread of its own and returns what came of it. Meanwhile
// the windows keep painting but take no input: no second Send can queue
// behind the first, and no window closes under the call. A call that takes
// long shows the wait cursor.
CommandResult RunDeviceCall(const std::function<void()> &call);

} // namespace ostrid
