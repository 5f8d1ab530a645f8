#include "ProgramIconImage.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

namespace ostrid {

namespace {

// The picture is laid out on a 32 x 32 grid and scaled to the size asked for.
constexpr double kGrid = 32.0;

} // namespace

QImage DrawProgramIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(size / kGrid, size / kGrid);
    // A clock face over a relay trace, in the few flat colours of a
    // 16-colour icon.
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::yellow);
    painter.drawEllipse(QRectF(3, 1, 22, 22));
    painter.drawLine(QLineF(14, 12, 14, 5));
    painter.drawLine(QLineF(14, 12, 19, 12));
    painter.setPen(QPen(Qt::darkBlue, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({{1, 30}, {8, 30}, {8, 25}, {20, 25}, {20, 30}, {31, 30}}));
    painter.end();
    return image;
}

} // namespace ostrid
