#include "SequenceDiagram.h"

#include "IntegerText.h"

#include <QLatin1String>

#include <cmath>

namespace ostrid {

namespace {

// Compared exactly, case-sensitively and as a whole.
// Given with their lengths: the sanitizer build cannot count a pointer's
// characters at compile time.
constexpr QLatin1String kOn(core::kOnText, sizeof core::kOnText - 1);
constexpr QLatin1String kOff(core::kOffText, sizeof core::kOffText - 1);

// Adds the step's four weighted fields to `sum` one at a time, in double:
// the total is built field by field across all steps, a step's own duration
// from zero. Both orders matter once sums pass 2^53.
double AddStepTime(double sum, const StepRow &row)
{
    sum += static_cast<double>(StrToInt(row[kHoursColumn])) * 3600000.0;
    sum += static_cast<double>(StrToInt(row[kMinutesColumn])) * 60000.0;
    sum += static_cast<double>(StrToInt(row[kSecondsColumn])) * 1000.0;
    sum += static_cast<double>(StrToInt(row[kMillisecondsColumn]));
    return sum;
}

} // namespace

std::int32_t RoundedStepWidth(long double duration, long double total)
{
    const long double exact = static_cast<long double>(kDiagramWidth) * duration / total;
    if (!std::isfinite(exact))
        return 0;
    // The current rounding mode is the default one: nearest, halves to even.
    const long double rounded = std::nearbyint(exact);
    // Reduce modulo 2^64 without ever converting an out-of-range value:
    // fmod is exact, and every integer below 2^64 is representable.
    const long double two64 = std::ldexp(1.0L, 64);
    long double reduced = std::fmod(rounded, two64);
    if (reduced < 0)
        reduced += two64;
    const auto bits = static_cast<std::uint64_t>(reduced);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

std::optional<PixelCanvas> DrawSequenceDiagram(const std::vector<StepRow> &table)
{
    if (table.size() <= 2)
        return std::nullopt;
    const std::size_t steps = table.size() - 2;

    // First pass: every cell is converted before anything is drawn, so a bad
    // cell leaves no half-drawn picture.
    double total = 0;
    for (std::size_t k = 1; k <= steps; ++k)
        total = AddStepTime(total, table[k]);
    if (!(total > 0))
        return std::nullopt;

    PixelCanvas canvas(kDiagramWidth, kDiagramHeight);
    std::int32_t x = 0;
    int y = kDiagramLowLevel;
    canvas.MoveTo(x, y);
    for (std::size_t k = 1; k <= steps; ++k) {
        const double duration = AddStepTime(0.0, table[k]);
        const QString &state = table[k][kStateColumn];
        if (k == 1) {
            if (state == kOn) {
                canvas.LineTo(x, kDiagramHighLevel);
                y = kDiagramHighLevel;
            }
        } else {
            // The pair of state texts decides, not the level drawn so far.
            const QString &previous = table[k - 1][kStateColumn];
            if (state == kOn && previous == kOff) {
                canvas.LineTo(x, kDiagramHighLevel);
                y = kDiagramHighLevel;
            }
            if (state == kOff && previous == kOn) {
                canvas.LineTo(x, kDiagramLowLevel);
                y = kDiagramLowLevel;
            }
        }
        // The pen position is 32 bits and wraps.
        x = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) +
                                      static_cast<std::uint32_t>(RoundedStepWidth(duration, total)));
        canvas.LineTo(x, y);
        if (k == steps && y == kDiagramHighLevel) {
            canvas.MoveTo(kDiagramClosingX, kDiagramHighLevel);
            canvas.LineTo(kDiagramClosingX, kDiagramLowLevel);
        }
    }
    return canvas;
}

} // namespace ostrid
