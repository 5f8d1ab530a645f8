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

// Makes a font the application's while a window builds its controls, and
// puts the application's own back when it goes. A Qt line edit lays out its
// text once in the application's font before it takes its window's: with the
// desktop's font in place, that loads a font no control of the window shows,
// a good part of start-up. Message boxes and dialogs keep the desktop's font.
class ApplicationFontWhileBuilding {
  public:
    explicit ApplicationFontWhileBuilding(const QFont &font);
    ~ApplicationFontWhileBuilding();
    ApplicationFontWhileBuilding(const ApplicationFontWhileBuilding &) = delete;
    ApplicationFontWhileBuilding &operator=(const ApplicationFontWhileBuilding &) = delete;

  private:
    QFont own_;
};

// Places a top-level window so that its frame, title bar included, covers the
// given rectangle. Before the window is shown the frame is unknown and the
// client area takes the whole size; the windows place themselves again on
// their first show.
void SetOuterGeometry(QWidget *window, int left, int top, int width, int height);
void SetOuterWidth(QWidget *window, int width);

} // namespace ostrid
