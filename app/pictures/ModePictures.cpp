#include "ModePictures.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace ostrid {

namespace {

// ---- Geometry of the picture area -------------------------------------------

constexpr int kWidth = kModePictureWidth;
constexpr int kHeight = kModePictureHeight;

// The labels beside the picture area are 44 pixels apart; their text centres
// fall on these heights inside the picture.
constexpr double kRowCentre[3] = {26.0, 70.0, 114.0};
constexpr double kSwing = 10.0; // high and low level sit this far from the centre

// The time axis runs from 0 to kTimeEnd, drawn between these two columns.
constexpr double kTimeEnd = 100.0;
constexpr double kLeft = 10.0;
constexpr double kRight = 430.0;

// Time spans are measured below the relay row.
constexpr double kSpanY = 133.5;
constexpr double kSpanTick = 5.0; // half height of a span's end tick
constexpr double kArrowLength = 5.0;
constexpr double kArrowHalfWidth = 2.5;
constexpr double kTextGap = 3.0; // clear space either side of a span's label

enum Row { Start = 0, Reset = 1, Relay = 2 };

// ---- What each picture shows --------------------------------------------------

// A two-level signal: its level at time 0 and the times where it changes.
struct Wave {
    bool startsHigh = false;
    std::vector<double> edges;
};

// A measured interval below the relay row.
struct Span {
    double from;
    double to;
    const char *label;
};

struct ModePicture {
    const char *file;
    Wave start;
    Wave reset;
    Wave relay;
    std::vector<Span> spans;
};

// Times are in axis units (0 ... 100). Each picture shows a typical run; where
// a cycle would go on, the reset input is shown ending it. An array, built in
// place: a vector would be copied from a temporary list of pictures, whose
// clean-up GCC 12 at -O3 takes for reads of uninitialised vectors.
std::span<const ModePicture> modePictures()
{
    static const ModePicture pictures[] = {
        // Relay follows the start signal, delayed by t1 at switch-on.
        {"1.png", {false, {8, 72}}, {}, {false, {40, 72}}, {{8, 40, "t1"}}},
        // Relay on with the start signal, kept on for t1 after it drops.
        {"2.png", {false, {8, 40}}, {}, {false, {8, 74}}, {{40, 74, "t1"}}},
        // One pulse of t2 after a delay of t1.
        {"3.png", {false, {8, 16}}, {}, {false, {40, 72}}, {{8, 40, "t1"}, {40, 72, "t2"}}},
        // Off for t1, on for t2, over and over until reset.
        {"4.png",
         {false, {5, 12}},
         {false, {76, 83}},
         {false, {27, 43, 65, 76}},
         {{5, 27, "t1"}, {27, 43, "t2"}, {43, 65, "t1"}}},
        // On for t1, off for t2, over and over until reset.
        {"5.png",
         {false, {5, 12}},
         {false, {86, 93}},
         {false, {5, 27, 43, 65, 81, 86}},
         {{5, 27, "t1"}, {27, 43, "t2"}, {43, 65, "t1"}, {65, 81, "t2"}}},
        // Every start pulse flips the relay.
        {"6.png", {false, {8, 15, 40, 47, 72, 79}}, {}, {false, {8, 40, 72}}, {}},
        // A pulse starts t1; a second pulse or the reset ends it early.
        {"7.png",
         {false, {4, 10, 42, 48, 62, 68, 76, 82}},
         {false, {89, 96}},
         {false, {4, 32, 42, 62, 76, 89}},
         {{4, 32, "t1"}, {42, 62, "< t1"}}},
        // Every pulse starts t1 afresh; the reset ends it early.
        {"8.png",
         {false, {4, 10, 34, 40, 50, 56, 80, 86}},
         {false, {90, 97}},
         {false, {4, 28, 34, 74, 80, 90}},
         {{4, 28, "t1"}, {50, 74, "t1"}}},
        // t1 runs from the moment the start signal is released.
        {"9.png", {false, {8, 34}}, {}, {false, {34, 68}}, {{34, 68, "t1"}}},
        // The programmed steps one after another: On, Off, On, Off, On.
        {"10.png",
         {false, {5, 12}},
         {},
         {false, {5, 26, 40, 61, 74, 89}},
         {{5, 26, "t1"}, {26, 40, "t2"}, {40, 61, "t3"}, {61, 74, "t4"}, {74, 89, "t5"}}},
        // The first step is held while the start signal stays on; the rest of
        // the sequence follows its release.
        {"10s.png",
         {false, {5, 48}},
         {},
         {false, {5, 48, 62, 80}},
         {{5, 25, "t1"}, {25, 48, "hold"}, {48, 62, "t2"}, {62, 80, "t3"}, {80, 92, "t4"}}},
    };
    return pictures;
}

// ---- Drawing arithmetic -------------------------------------------------------

// Whole pixels, so that vertical strokes stay sharp.
double timeToX(double t) { return std::round(kLeft + (kRight - kLeft) * t / kTimeEnd); }

double levelY(Row row, bool high) { return kRowCentre[row] + (high ? -kSwing : kSwing); }

// The corner points of a signal's trace, left to right across the whole axis.
QPolygonF wavePoints(Row row, const Wave &wave)
{
    QPolygonF points;
    bool high = wave.startsHigh;
    points << QPointF(timeToX(0), levelY(row, high));
    for (double edge : wave.edges) {
        points << QPointF(timeToX(edge), levelY(row, high));
        high = !high;
        points << QPointF(timeToX(edge), levelY(row, high));
    }
    points << QPointF(timeToX(kTimeEnd), levelY(row, high));
    return points;
}

// The rectangles where a signal is high, for the light fill beneath the trace.
std::vector<QRectF> highAreas(Row row, const Wave &wave)
{
    std::vector<QRectF> areas;
    bool high = wave.startsHigh;
    double from = 0;
    auto close = [&](double to) {
        if (high)
            areas.emplace_back(QPointF(timeToX(from), levelY(row, true)),
                               QPointF(timeToX(to), levelY(row, false)));
    };
    for (double edge : wave.edges) {
        close(edge);
        high = !high;
        from = edge;
    }
    close(kTimeEnd);
    return areas;
}

// Every moment where the relay switches or a span begins or ends gets a grid
// line through all rows, tying the relay's edges to the inputs that cause them.
std::vector<double> gridTimes(const ModePicture &picture)
{
    std::vector<double> times = picture.relay.edges;
    for (const Span &span : picture.spans) {
        times.push_back(span.from);
        times.push_back(span.to);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// How a span's label and its two arrows share the span's width.
struct SpanLayout {
    double left;      // left end tick
    double right;     // right end tick
    double textLeft;  // where the label starts
    double textRight; // where the label ends
    bool arrows;      // false when the span is too narrow for arrows beside the label
};

SpanLayout layoutSpan(const Span &span, double textWidth)
{
    SpanLayout layout;
    layout.left = timeToX(span.from) + 0.5;
    layout.right = timeToX(span.to) + 0.5;
    const double middle = (layout.left + layout.right) / 2;
    layout.textLeft = middle - textWidth / 2;
    layout.textRight = middle + textWidth / 2;
    const double room = (layout.right - layout.left - textWidth) / 2 - kTextGap;
    layout.arrows = room >= kArrowLength + 2;
    return layout;
}

// A filled arrow head with its tip at tip, pointing left or right.
QPolygonF arrowHead(QPointF tip, bool pointsRight)
{
    const double back = pointsRight ? -kArrowLength : kArrowLength;
    return QPolygonF({tip, QPointF(tip.x() + back, tip.y() - kArrowHalfWidth),
                      QPointF(tip.x() + back, tip.y() + kArrowHalfWidth)});
}

// ---- Painting -------------------------------------------------------------------

const QColor kInk(0x20, 0x20, 0x20);
const QColor kGrid(0xb4, 0xb4, 0xb4);
const QColor kFill(0xe6, 0xee, 0xf8);

void drawGrid(QPainter &painter, const ModePicture &picture)
{
    QPen pen(kGrid, 1.0);
    pen.setDashPattern({3, 3});
    painter.setPen(pen);
    for (double t : gridTimes(picture)) {
        const double x = timeToX(t) + 0.5; // a 1-pixel line centred on a pixel column
        painter.drawLine(QLineF(x, 4, x, kSpanY - kSpanTick));
    }
}

void drawWave(QPainter &painter, Row row, const Wave &wave)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFill);
    for (const QRectF &area : highAreas(row, wave))
        painter.drawRect(area);
    QPen pen(kInk, 2.0);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(wavePoints(row, wave));
}

void drawSpan(QPainter &painter, const Span &span)
{
    const QString label = QString::fromLatin1(span.label);
    const QFontMetricsF metrics(painter.font());
    const SpanLayout layout = layoutSpan(span, metrics.horizontalAdvance(label));

    painter.setPen(QPen(kInk, 1.0));
    painter.drawLine(QLineF(layout.left, kSpanY - kSpanTick, layout.left, kSpanY + kSpanTick));
    painter.drawLine(QLineF(layout.right, kSpanY - kSpanTick, layout.right, kSpanY + kSpanTick));
    if (layout.arrows) {
        const QPointF leftTip(layout.left + 1, kSpanY);
        const QPointF rightTip(layout.right - 1, kSpanY);
        painter.drawLine(QLineF(leftTip, QPointF(layout.textLeft - kTextGap, kSpanY)));
        painter.drawLine(QLineF(QPointF(layout.textRight + kTextGap, kSpanY), rightTip));
        painter.setBrush(kInk);
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(arrowHead(leftTip, false));
        painter.drawPolygon(arrowHead(rightTip, true));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kInk, 1.0));
    }
    const QRectF textBox(layout.textLeft, kSpanY - metrics.height() / 2, layout.textRight - layout.textLeft,
                         metrics.height());
    painter.drawText(textBox, Qt::AlignCenter, label);
}

QImage drawPicture(const ModePicture &picture, qreal scale)
{
    // Drawn at the scale of the screen that shows it: every line and letter
    // in the screen's own pixels, never a 1x picture stretched.
    QImage image(qCeil(kWidth * scale), qCeil(kHeight * scale), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    painter.setFont(font);

    drawGrid(painter, picture);
    drawWave(painter, Start, picture.start);
    drawWave(painter, Reset, picture.reset);
    drawWave(painter, Relay, picture.relay);
    for (const Span &span : picture.spans)
        drawSpan(painter, span);
    painter.end();
    return image;
}

} // namespace

QStringList ModePictureFiles()
{
    QStringList files;
    for (const ModePicture &picture : modePictures())
        files << QString::fromLatin1(picture.file);
    return files;
}

QImage DrawModePicture(const QString &file, qreal scale)
{
    for (const ModePicture &picture : modePictures())
        if (file == QLatin1String(picture.file))
            return drawPicture(picture, scale > 0 ? scale : 1);
    return {};
}

} // namespace ostrid
