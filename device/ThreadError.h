// The calling thread's last failure of a function without a connection, as
// ostrid_last_error(NULL) tells it: set by the handle-based interface
// (Api.cpp) and the monitor (monitor/Monitor.cpp) alike.
#pragma once

#include <string>

namespace ostrid {

// Sets the text and returns `status`.
int SetThreadFailure(int status, const std::string &text);
void ClearThreadFailure();

} // namespace ostrid
