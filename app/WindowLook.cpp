#include "WindowLook.h"

#include <QFontInfo>

namespace ostrid {

QFont PixelFont(const QString &family, QFont::StyleHint hint, int pixelHeight)
{
    QFont font(family);
    font.setPixelSize(pixelHeight);
    if (!QFontInfo(font).exactMatch()) {
        font = QFont();
        font.setStyleHint(hint);
        font.setFamily(font.defaultFamily());
        font.setPixelSize(pixelHeight);
    }
    return font;
}

QFont DialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    if (!QFontInfo(font).exactMatch()) {
        font = QFont();
        font.setStyleHint(QFont::SansSerif);
        font.setFamily(font.defaultFamily());
        font.setPointSize(8);
    }
    return font;
}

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

int OuterWidth(const QWidget *window) { return window->frameGeometry().width(); }

} // namespace ostrid
