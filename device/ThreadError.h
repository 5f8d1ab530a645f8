// The calling thread's last failure of a function without a connection
// (ostrid_open, ostrid_list, the sequence files, the monitor), as
// ostrid_last_error(NULL) tells it. A fixed per-thread buffer: setting it
// allocates nothing.
#pragma once

#include <string>

namespace ostrid {

// Replaces the text, cut to fit; returns `status` for the caller's return.
int ThreadFailure(int status, const char *text) noexcept;
int ThreadFailure(int status, const std::string &text) noexcept;
// Empties it, as a successful call leaves it.
void ClearThreadError() noexcept;

} // namespace ostrid
