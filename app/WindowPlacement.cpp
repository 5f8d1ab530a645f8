#include "WindowPlacement.h"

#include <algorithm>

namespace ostrid {

namespace {

int Fit(int wanted, int length, int start, int room)
{
    // max last: where the frame is longer than the room, its start wins.
    return std::max(start, std::min(wanted, start + room - length));
}

} // namespace

QPoint KeptOnScreen(const QPoint &wanted, const QSize &frame, const QRect &available)
{
    return {Fit(wanted.x(), frame.width(), available.x(), available.width()),
            Fit(wanted.y(), frame.height(), available.y(), available.height())};
}

QPoint SequencerPosition(const QRect &mainFrame, const QSize &sequencerFrame, const QRect &available)
{
    return KeptOnScreen({mainFrame.x() + mainFrame.width(), mainFrame.y()}, sequencerFrame, available);
}

} // namespace ostrid
