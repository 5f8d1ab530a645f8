/*
 * Draws lines on small PixelCanvas objects and checks which pixels turn black, where the pen ends
 * and what the exported image holds. A typical test places the pen with MoveTo, draws with LineTo
 * and compares the set from BlackPixels with one written by hand. The expected sets follow one
 * rule: a line paints its start point and leaves out its end point, so that the next line can
 * begin there. Two tests draw random lines instead and compare them with the ideal line or with a
 * larger canvas.
 */
#include "PixelCanvas.h"
#include "SequenceTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

namespace ostrid {
namespace {

using test::BlackPixels;
using test::PixelSet;

TEST(PixelCanvas, StartsWhiteWithItsSize)
{
    const PixelCanvas canvas(7, 3);
    EXPECT_EQ(canvas.width(), 7);
    EXPECT_EQ(canvas.height(), 3);
    EXPECT_EQ(canvas.BlackCount(), 0);
    EXPECT_FALSE(canvas.IsBlack(-1, 0));
    EXPECT_FALSE(canvas.IsBlack(7, 0));
    EXPECT_FALSE(canvas.IsBlack(0, 3));
    // A negative width gives a canvas of width 0, not an error.
    EXPECT_EQ(PixelCanvas(-4, 2).width(), 0);
}

TEST(PixelCanvas, AxisLinesPaintUpToButNotIncludingTheEndPoint)
{
    struct Case {
        const char *name;
        int fromX, fromY, toX, toY;
        PixelSet painted;
    };
    // The direction decides which end is left out: between x = 2 and x = 6 the line to the right
    // paints 2 to 5, the one to the left 6 to 3.
    const Case cases[] = {
        {"right", 2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {"left", 6, 3, 2, 3, {{6, 3}, {5, 3}, {4, 3}, {3, 3}}},
        {"down", 1, 0, 1, 4, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {"up", 1, 4, 1, 0, {{1, 4}, {1, 3}, {1, 2}, {1, 1}}},
        {"one pixel", 5, 5, 6, 5, {{5, 5}}},
        {"zero length", 5, 5, 5, 5, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PixelCanvas canvas(10, 8);
        canvas.MoveTo(c.fromX, c.fromY);
        EXPECT_EQ(canvas.BlackCount(), 0) << "MoveTo paints nothing";
        canvas.LineTo(c.toX, c.toY);
        EXPECT_EQ(BlackPixels(canvas), c.painted);
        // The pen stands on the end point although that pixel is still white; the next LineTo
        // starts from here.
        EXPECT_EQ(canvas.penX(), c.toX);
        EXPECT_EQ(canvas.penY(), c.toY);
    }
}

TEST(PixelCanvas, ConsecutiveLinesJoinWithoutGaps)
{
    PixelCanvas canvas(10, 10);
    canvas.MoveTo(0, 9);
    canvas.LineTo(0, 2); // up: (0,9) ... (0,3)
    canvas.LineTo(5, 2); // right: (0,2) ... (4,2)
    // Seven pixels up (y = 9 to 3) and five to the right (x = 0 to 4) make 12. The corner (0,2) is
    // painted once, as the start of the second line.
    EXPECT_EQ(canvas.BlackCount(), 12);
    EXPECT_TRUE(canvas.IsBlack(0, 2));
    EXPECT_FALSE(canvas.IsBlack(5, 2));
}

TEST(PixelCanvas, ClipsLinesToTheCanvas)
{
    struct Case {
        const char *name;
        int fromX, fromY, toX, toY;
        int expectedBlack;
        PixelSet mustBeBlack;
    };
    // The counts are what is left inside 10 x 5 pixels: the line from x = 20 to x = 3 covers 20 to
    // 4, of which 9 to 4, six pixels, are on the canvas.
    const Case cases[] = {
        {"row entering from the left", -5, 2, 20, 2, 10, {{0, 2}, {9, 2}}},
        {"row entering from the right", 20, 2, 3, 2, 6, {{9, 2}, {4, 2}}},
        {"column crossing", 3, -100, 3, 100, 5, {{3, 0}, {3, 4}}},
        {"end exactly at the edge", 4, 1, 10, 1, 6, {{9, 1}}},
        {"row above the canvas", -5, -1, 20, -1, 0, {}},
        {"column right of the canvas", 10, 0, 10, 5, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PixelCanvas canvas(10, 5);
        canvas.MoveTo(c.fromX, c.fromY);
        canvas.LineTo(c.toX, c.toY);
        EXPECT_EQ(canvas.BlackCount(), c.expectedBlack);
        for (const auto &[x, y] : c.mustBeBlack)
            EXPECT_TRUE(canvas.IsBlack(x, y)) << x << "," << y;
    }
}

TEST(PixelCanvas, FarAwayEndPointsAreClippedWithoutWalkingTheSpan)
{
    // Walking these spans pixel by pixel would take billions of steps.
    PixelCanvas canvas(10, 5);
    canvas.MoveTo(-2'000'000'000, 1);
    canvas.LineTo(2'000'000'000, 1);
    EXPECT_EQ(BlackPixels(canvas),
              PixelSet({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}));

    PixelCanvas column(10, 5);
    // The distance from INT_MAX to INT_MIN is 2^32 - 1, so a plain 32-bit int subtraction of the
    // end points would overflow.
    column.MoveTo(2, INT_MAX);
    column.LineTo(2, INT_MIN);
    EXPECT_EQ(column.BlackCount(), 5);
    // Clipping affects the painting alone: the pen keeps the end point it was given.
    EXPECT_EQ(column.penY(), INT_MIN);

    PixelCanvas diagonal(10, 5);
    diagonal.MoveTo(INT_MIN, INT_MIN);
    diagonal.LineTo(INT_MAX, INT_MAX);
    EXPECT_EQ(BlackPixels(diagonal), PixelSet({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));

    PixelCanvas outside(10, 5);
    outside.MoveTo(2'000'000'000, 3);
    outside.LineTo(2'100'000'000, 3);
    // This line starts at the far pen position and passes x = 0 at about y = -1.9, so it crosses
    // the canvas columns above the top row.
    outside.LineTo(INT_MIN, -7);
    EXPECT_EQ(outside.BlackCount(), 0);
}

TEST(PixelCanvas, DiagonalsFollowBresenham)
{
    struct Case {
        const char *name;
        int fromX, fromY, toX, toY;
        PixelSet painted;
    };
    // At x = 1 the first line is at y = 0.5 and paints 1; reversed, it is at y = 1.5 for x = 3 and
    // paints 1 as well. The two directions therefore paint different pixels.
    const Case cases[] = {
        // Halves round away from the start point.
        {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {"shallow reversed", 4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        {"steep", 1, 0, 3, 6, {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 5}}},
        {"45 degrees up-left", 5, 5, 2, 2, {{5, 5}, {4, 4}, {3, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PixelCanvas canvas(8, 8);
        canvas.MoveTo(c.fromX, c.fromY);
        canvas.LineTo(c.toX, c.toY);
        EXPECT_EQ(BlackPixels(canvas), c.painted);
    }
}

TEST(PixelCanvas, RandomLinesHaveOnePixelPerMajorStepNearTheIdealLine)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> coordinate(0, 39);
    for (int n = 0; n < 500; ++n) {
        const int x0 = coordinate(random), y0 = coordinate(random);
        const int x1 = coordinate(random), y1 = coordinate(random);
        SCOPED_TRACE(testing::Message() << x0 << "," << y0 << " -> " << x1 << "," << y1);
        PixelCanvas canvas(40, 40);
        canvas.MoveTo(x0, y0);
        canvas.LineTo(x1, y1);
        const int dx = x1 - x0, dy = y1 - y0;
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        // With the end point left out, this is also the number of pixels. Equal end points give 0
        // pixels, so the loop below does not run and never divides by zero.
        const int steps = std::max(std::abs(dx), std::abs(dy));
        ASSERT_EQ(canvas.BlackCount(), steps);
        std::set<int> majors;
        for (const auto &[x, y] : BlackPixels(canvas)) {
            const int major = xMajor ? x : y;
            // How far along the line the pixel lies. The signed divisor keeps t positive in both
            // directions, and t below 1 proves that the end point is not painted.
            const double t = static_cast<double>(major - (xMajor ? x0 : y0)) / (xMajor ? dx : dy);
            ASSERT_GE(t, 0.0);
            ASSERT_LT(t, 1.0);
            const double ideal = (xMajor ? y0 : x0) + t * (xMajor ? dy : dx);
            EXPECT_LE(std::abs((xMajor ? y : x) - ideal), 0.5 + 1e-9);
            majors.insert(major);
        }
        // As many different columns (or rows) as pixels means that no two pixels share one and
        // none is skipped.
        EXPECT_EQ(static_cast<int>(majors.size()), steps);
    }
}

TEST(PixelCanvas, ClippingCutsTheSamePixelsAsALargerCanvas)
{
    // The 20 x 20 canvas is the window [100, 120) of a 300 x 300 one.
    std::mt19937 random(77);
    // Shifted by 100 these become 0 to 299, so the large canvas holds the whole line and clips
    // nothing.
    std::uniform_int_distribution<int> coordinate(-100, 199);
    for (int n = 0; n < 300; ++n) {
        const int x0 = coordinate(random), y0 = coordinate(random);
        const int x1 = coordinate(random), y1 = coordinate(random);
        PixelCanvas small(20, 20), large(300, 300);
        small.MoveTo(x0, y0);
        small.LineTo(x1, y1);
        large.MoveTo(x0 + 100, y0 + 100);
        large.LineTo(x1 + 100, y1 + 100);
        PixelSet cropped;
        for (const auto &[x, y] : BlackPixels(large))
            if (x >= 100 && x < 120 && y >= 100 && y < 120)
                cropped.insert({x - 100, y - 100});
        // Clipping that restarted the rounding at the canvas edge would move pixels of slanted
        // lines and fail here.
        ASSERT_EQ(BlackPixels(small), cropped) << x0 << "," << y0 << " -> " << x1 << "," << y1;
    }
}

TEST(PixelCanvas, ImageIsBlackOnWhite)
{
    PixelCanvas canvas(6, 4);
    canvas.MoveTo(1, 2);
    canvas.LineTo(4, 2);
    const QImage image = canvas.ToImage();
    ASSERT_EQ(image.format(), QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(image.pixel(x, y), canvas.IsBlack(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                << x << "," << y;
    EXPECT_EQ(image.pixel(3, 2), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(4, 2), qRgb(255, 255, 255));
}

} // namespace
} // namespace ostrid
