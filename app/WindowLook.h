// Window set-up shared by both windows: the classic 8-point dialog font and
// outer (frame-inclusive) geometry.
#pragma once

#include <QFont>
#include <QWidget>

#include <initializer_list>

namespace ostrid {

// "MS Sans Serif" 11 pixels high where installed, else the first installed of
// its metric-compatible stand-ins, else the platform's sans-serif.
QFont DialogFont();
// The first installed of these families at this pixel height, or the
// platform's default of the same style.
QFont PixelFont(std::initializer_list<const char *> families, QFont::StyleHint hint, int pixelHeight);

// Places a top-level window so that its frame, title bar included, covers the
// given rectangle. Before the window is shown the frame is unknown and the
// client area takes the whole size; the windows place themselves again on
// their first show.
void SetOuterGeometry(QWidget *window, int left, int top, int width, int height);
void SetOuterWidth(QWidget *window, int width);

} // namespace ostrid
