#include "WindowLook.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace ostrid {

namespace {

// The first installed family of the list, else the platform's default for the
// style. Metric-compatible stand-ins come first so captions keep their room.
QString FirstInstalled(std::initializer_list<const char *> families, QFont::StyleHint hint)
{
    // One look-up in the installed family list, not a font match: matching a
    // family that is missing costs milliseconds of fallback search, and
    // asking for each by name resolves it as an alias through the system's
    // font configuration, which cost start-up a millisecond per name.
    const QStringList installed = QFontDatabase::families();
    for (const char *family : families) {
        const QString name = QString::fromLatin1(family);
        if (installed.contains(name, Qt::CaseInsensitive))
            return name;
    }
    QFont font;
    font.setStyleHint(hint);
    return font.defaultFamily();
}

} // namespace

QFont PixelFont(std::initializer_list<const char *> families, QFont::StyleHint hint, int pixelHeight)
{
    QFont font(FirstInstalled(families, hint));
    font.setPixelSize(pixelHeight);
    return font;
}

QFont DialogFont()
{
    // Both windows ask; the font list is searched once a run.
    static const QString family = FirstInstalled(
        {"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "Nimbus Sans", "Helvetica"},
        QFont::SansSerif);
    QFont font(family);
    // 8 point at 96 pixels per inch, fixed in pixels: the controls' sizes are
    // in pixels too, and a desktop with another DPI must not outgrow them.
    font.setPixelSize(11);
    return font;
}

// QGuiApplication's default font only: QApplication::setFont would also drop
// the fonts the desktop's theme gives particular kinds of widget.
ApplicationFontWhileBuilding::ApplicationFontWhileBuilding(const QFont &font) : own_(QGuiApplication::font())
{
    QGuiApplication::setFont(font);
}

ApplicationFontWhileBuilding::~ApplicationFontWhileBuilding() { QGuiApplication::setFont(own_); }

namespace {

QSize FrameExtra(const QWidget *window)
{
    if (!window->isVisible())
        return {0, 0};
    return window->frameGeometry().size() - window->geometry().size();
}

} // namespace

void SetOuterGeometry(QWidget *window, int left, int top, int width, int height)
{
    const QSize extra = FrameExtra(window);
    window->resize(width - extra.width(), height - extra.height());
    window->move(left, top);
}

void SetOuterWidth(QWidget *window, int width)
{
    const QSize extra = FrameExtra(window);
    window->resize(width - extra.width(), window->height());
}

} // namespace ostrid
