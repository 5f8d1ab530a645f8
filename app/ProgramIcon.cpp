#include "Program.h"

#include "ProgramIconImage.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace ostrid {

namespace {

// Draws the icon when a window system asks for it, at the very size asked:
// a title bar at 24 pixels or a scaled screen gets a sharp drawing instead of
// a neighbour's scaled one, and a platform that never shows icons never pays
// for drawing them.
class DrawnIconEngine final : public QIconEngine {
  public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap drawn = pixmap(rect.size(), mode, state);
        const QSize gap = rect.size() - drawn.size();
        painter->drawPixmap(rect.x() + gap.width() / 2, rect.y() + gap.height() / 2, drawn);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // The window icon is never shown disabled or selected: one look.
        const int side = qMin(size.width(), size.height());
        if (side <= 0)
            return {};
        return QPixmap::fromImage(DrawProgramIcon(side));
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    // The sizes a window system takes when it asks for every size at once.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {{16, 16}, {32, 32}, {48, 48}}; }

    QIconEngine *clone() const override { return new DrawnIconEngine; }
    QString key() const override { return QStringLiteral("ostrid-drawn"); }
};

} // namespace

QIcon ProgramIcon() { return QIcon(new DrawnIconEngine); }

} // namespace ostrid
