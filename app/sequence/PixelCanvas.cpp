/*
 * Keeps one byte per pixel and turns pen movements into black pixels. LineTo works out which
 * pixels a line covers and hands them to Paint, the one place that sets a pixel. The pen carries
 * over between calls, so a line starts where the last MoveTo or LineTo ended, on the canvas or
 * not. Images are built from the finished bytes and never change them.
 */
#include "PixelCanvas.h"

#include <QtMath>

#include <algorithm>

namespace ostrid {

namespace {

// Negating cannot overflow here: v is the difference of two 32-bit values.
std::uint64_t Magnitude(std::int64_t v)
{
    return v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
}

} // namespace

// The buffer's size uses the clamped members, which must stay declared ahead of pixels_ to be set
// first.
PixelCanvas::PixelCanvas(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0)
{
}

void PixelCanvas::MoveTo(int x, int y)
{
    penX_ = x;
    penY_ = y;
}

void PixelCanvas::Paint(std::int64_t x, std::int64_t y)
{
    // Must come before the casts below, which would turn a negative coordinate into a huge index.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = 1;
}

void PixelCanvas::LineTo(int x, int y)
{
    // 64-bit throughout: the span between two 32-bit points needs 33 bits.
    const std::int64_t x0 = penX_;
    const std::int64_t y0 = penY_;
    const std::int64_t dx = std::int64_t{x} - x0;
    const std::int64_t dy = std::int64_t{y} - y0;
    // The pen takes the full end point even when no pixel of the line is visible.
    penX_ = x;
    penY_ = y;

    const bool xMajor = Magnitude(dx) >= Magnitude(dy);
    const std::int64_t majorStart = xMajor ? x0 : y0;
    const std::int64_t minorStart = xMajor ? y0 : x0;
    const std::int64_t majorDelta = xMajor ? dx : dy;
    const std::int64_t minorDelta = xMajor ? dy : dx;
    const std::int64_t majorLimit = xMajor ? width_ : height_;
    const std::int64_t minorLimit = xMajor ? height_ : width_;
    const std::uint64_t steps = Magnitude(majorDelta); // < 2^32; the end point is not painted
    const std::uint64_t rise = Magnitude(minorDelta);  // <= steps
    // The longer delta being 0 means both are; this also keeps the division below from dividing by
    // 0.
    if (steps == 0)
        return;
    const std::int64_t majorSign = majorDelta < 0 ? -1 : 1;
    const std::int64_t minorSign = minorDelta < 0 ? -1 : 1;

    // Only the steps whose major coordinate lies on the canvas are visited,
    // so far-away end points cost nothing.
    std::int64_t first = majorSign > 0 ? -majorStart : majorStart - (majorLimit - 1);
    std::int64_t last = majorSign > 0 ? majorLimit - 1 - majorStart : majorStart;
    // At width 10, a line from x = 12 to x = 5 gets first = 3 and last = min(12, 6) = 6, painting
    // x = 9 to 6.
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(steps) - 1);

    for (std::int64_t i = first; i <= last; ++i) {
        // Minor offset i * rise / steps rounded to nearest, halves away from
        // the start: the pixels Bresenham's error term picks. i and rise are
        // below 2^32, so the product fits 64 bits.
        const std::uint64_t product = static_cast<std::uint64_t>(i) * rise;
        const std::uint64_t quotient = product / steps;
        const std::uint64_t remainder = product % steps;
        // From (0, 0) to (4, 2), i = 0 to 3 gives offsets 0, 1, 1, 2.
        const std::int64_t offset = static_cast<std::int64_t>(quotient + (2 * remainder >= steps ? 1 : 0));
        const std::int64_t minor = minorStart + minorSign * offset;
        // Not a break: a line may start outside and enter later.
        if (minor < 0 || minor >= minorLimit)
            continue;
        const std::int64_t major = majorStart + majorSign * i;
        if (xMajor)
            Paint(major, minor);
        else
            Paint(minor, major);
    }
}

bool PixelCanvas::IsBlack(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return false;
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)] != 0;
}

int PixelCanvas::BlackCount() const
{
    // Counts pixels, not strokes: painting one twice leaves it at 1.
    return static_cast<int>(std::count(pixels_.begin(), pixels_.end(), std::uint8_t{1}));
}

QImage PixelCanvas::ToImage() const
{
    QImage image(width_, height_, QImage::Format_RGB32);
    for (int y = 0; y < height_; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width_; ++x)
            line[x] = IsBlack(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

QImage PixelCanvas::ToImage(qreal scale) const
{
    const QImage plain = ToImage();
    if (scale <= 1)
        return plain;
    // Rounded up to whole device pixels: 533 at 1.5 is 799.5, so 800. Fast transformation copies
    // source pixels without blending.
    QImage scaled = plain.scaled(qCeil(width_ * scale), qCeil(height_ * scale), Qt::IgnoreAspectRatio,
                                 Qt::FastTransformation);
    scaled.setDevicePixelRatio(scale);
    return scaled;
}

} // namespace ostrid
