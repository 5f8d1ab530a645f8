// A library call that may wait for the timer, made without freezing the
// windows.
#pragma once

#include <functional>

namespace ostrid {

// Runs `call` on a thread of its own and returns the status it returned.
// Meanwhile the windows keep painting but take no input events. What else
// could start a command or end the window (a button pressed through the
// accessibility interface, a close request) is the caller's to disable,
// refuse or defer; whatever the call reads it must own, copied before.
// A call that takes long shows the wait cursor.
int RunDeviceCall(const std::function<int()> &call);

} // namespace ostrid
