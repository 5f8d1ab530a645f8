// Small helpers shared by the sequence tests.
#pragma once

#include "PixelCanvas.h"
#include "StepRow.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

// Readable failure output for Qt texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"';
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\r')
            *os << "\\r";
        else if (u == '\n')
            *os << "\\n";
        else if (u < 32 || u >= 127)
            *os << "\\x" << std::hex << static_cast<int>(u) << std::dec;
        else
            *os << c;
    }
    *os << '"';
}

namespace ostrid::test {

using Pixel = std::pair<int, int>; // x, y
using PixelSet = std::set<Pixel>;

// Every black pixel of `canvas`.
inline PixelSet BlackPixels(const PixelCanvas &canvas)
{
    PixelSet black;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.IsBlack(x, y))
                black.insert({x, y});
    return black;
}

// An axis-parallel run of pixels, both ends included.
struct Span {
    int x0, y0, x1, y1;
};

// The pixels of the runs that lie inside a width x height picture.
inline PixelSet SpanPixels(const std::vector<Span> &runs, int width, int height)
{
    PixelSet pixels;
    for (const Span &r : runs) {
        for (int x = std::min(r.x0, r.x1); x <= std::max(r.x0, r.x1); ++x)
            for (int y = std::min(r.y0, r.y1); y <= std::max(r.y0, r.y1); ++y)
                if (x >= 0 && y >= 0 && x < width && y < height)
                    pixels.insert({x, y});
    }
    return pixels;
}

struct Step {
    QString state;
    QString hours = QStringLiteral("0");
    QString minutes = QStringLiteral("0");
    QString seconds = QStringLiteral("0");
    QString milliseconds = QStringLiteral("0");
};

inline StepRow HeaderRow()
{
    return {QStringLiteral("Timing"), QStringLiteral("Relay"), QStringLiteral("h"),
            QStringLiteral("min"),    QStringLiteral("sec"),   QStringLiteral("ms")};
}

// Header, the steps labelled t1, t2, ..., and the blank trailing row.
inline std::vector<StepRow> MakeTable(const std::vector<Step> &steps)
{
    std::vector<StepRow> table{HeaderRow()};
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step &s = steps[k];
        table.push_back(
            {QStringLiteral("t%1").arg(k + 1), s.state, s.hours, s.minutes, s.seconds, s.milliseconds});
    }
    table.push_back(StepRow{});
    return table;
}

// A step of `seconds` whole seconds.
inline Step Secs(const char *state, int seconds)
{
    return Step{QString::fromLatin1(state), QStringLiteral("0"), QStringLiteral("0"),
                QString::number(seconds), QStringLiteral("0")};
}

} // namespace ostrid::test
