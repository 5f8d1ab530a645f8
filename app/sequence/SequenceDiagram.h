// The timing diagram of a step table: relay state (On high, Off low) against
// time, the whole sequence scaled to the picture's width.
#pragma once

#include "PixelCanvas.h"
#include "StepRow.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrid {

inline constexpr int kDiagramWidth = 533;
inline constexpr int kDiagramHeight = 100;
inline constexpr int kDiagramHighLevel = 25; // y of On
inline constexpr int kDiagramLowLevel = 75;  // y of Off
inline constexpr int kDiagramClosingX = 532; // where a sequence ending On falls back

// Pixel width of a step lasting `duration` ms in a sequence of `total` ms:
// kDiagramWidth * duration / total in long double (exact product, one
// rounding of the quotient), rounded to nearest with halves to even, then
// reduced to its low 32 bits as a signed value, so a huge width wraps the way
// a 32-bit pen position does. A quotient that is not finite counts as 0.
// x86-64's 80-bit long double gives the intended precision; where long double
// is just double, extreme cases may round differently.
std::int32_t RoundedStepWidth(long double duration, long double total);

// Draws `table` (header, steps, trailing row). No picture (nullopt) when the
// table has no step or the steps' total is not positive. The time cells of
// all steps are converted first, step by step and hours, minutes, seconds,
// milliseconds within a step, and the first that is no integer raises the
// AppError of StrToInt before anything is drawn. State texts count only as
// exactly "On" or "Off"; other texts draw no edge.
std::optional<PixelCanvas> DrawSequenceDiagram(const std::vector<StepRow> &table);

} // namespace ostrid
