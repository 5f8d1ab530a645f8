// The benchmarks' shared main: a QApplication on the offscreen platform, for
// figures without a display server's round trips, with error boxes counted
// instead of shown.
#pragma once

namespace ostrid::bench {

// How many error boxes the program would have shown so far.
int ErrorBoxesShown();

} // namespace ostrid::bench
