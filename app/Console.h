// The terminal the program was started from, for the one line --version
// prints: the program itself runs in windows.
#pragma once

namespace ostrid {

// Points standard output at the terminal the program was started from where
// the system does not connect it by itself; output sent to a file or a pipe
// stays where it goes.
void ReachStartingTerminal();

} // namespace ostrid
