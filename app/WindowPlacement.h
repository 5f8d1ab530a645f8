// Where a window goes on the screen: pure arithmetic on frame rectangles, so
// that the rules are tested without a window system.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ostrid {

// The top-left of a frame of `frame` size wanted at `wanted`, moved as little
// as it takes for the whole frame to lie within `available`. A frame wider or
// taller than `available` starts at its left or top edge, so that the title
// bar stays reachable.
QPoint KeptOnScreen(const QPoint &wanted, const QSize &frame, const QRect &available);

// The sequencer's place: just right of the main window's frame, tops level,
// so that it covers none of the main window (its close button included);
// kept on the screen's available area where it does not fit there.
QPoint SequencerPosition(const QRect &mainFrame, const QSize &sequencerFrame, const QRect &available);

} // namespace ostrid
