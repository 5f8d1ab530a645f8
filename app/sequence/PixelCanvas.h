// A small black-and-white drawing surface with the move-to / line-to rules
// of the classic Windows GDI, so the sequence diagram comes out pixel for
// pixel the same on every platform (no antialiasing, no device pixel ratio).
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace ostrid {

class PixelCanvas {
  public:
    // White at creation; the pen stands at (0, 0). Negative sizes count as 0.
    PixelCanvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    int penX() const { return penX_; }
    int penY() const { return penY_; }

    // Moves the pen without painting.
    void MoveTo(int x, int y);

    // Paints a black one-pixel line from the pen position towards (x, y),
    // leaving (x, y) itself unpainted, and moves the pen there. Pixels
    // outside the canvas are dropped; the work is bounded by the canvas size
    // however far outside the end points lie. Horizontal and vertical lines
    // cover every pixel between the ends; other lines follow Bresenham's
    // algorithm along the longer axis, rounding the other coordinate to
    // nearest with halves away from the start point.
    void LineTo(int x, int y);

    // False outside the canvas.
    bool IsBlack(int x, int y) const;

    // Number of black pixels, for quick comparisons.
    int BlackCount() const;

    // White (0xFFFFFFFF) and black (0xFF000000) pixels, Format_RGB32.
    QImage ToImage() const;
    // The same for a screen of `scale` device pixels per pixel: each pixel
    // a block of whole device pixels, black or white, never grey; the
    // image's devicePixelRatio is `scale`.
    QImage ToImage(qreal scale) const;

    friend bool operator==(const PixelCanvas &a, const PixelCanvas &b)
    {
        return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_;
    }

  private:
    void Paint(std::int64_t x, std::int64_t y);

    int width_;
    int height_;
    int penX_ = 0;
    int penY_ = 0;
    std::vector<std::uint8_t> pixels_; // 1 = black, row by row
};

} // namespace ostrid
