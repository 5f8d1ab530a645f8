// One row of the sequencer's step table, as text cells.
#pragma once

#include <QString>

#include <array>

namespace ostrid {

// Columns: label, relay state, hours, minutes, seconds, milliseconds.
// A table is a std::vector<StepRow> of R rows: row 0 the header, rows
// 1 ... R - 2 the steps, row R - 1 the blank trailing row.
using StepRow = std::array<QString, 6>;

enum StepColumn : int {
    kLabelColumn = 0,
    kStateColumn = 1,
    kHoursColumn = 2,
    kMinutesColumn = 3,
    kSecondsColumn = 4,
    kMillisecondsColumn = 5,
};

// Header and trailing row plus at most 24 steps: the device takes no more.
inline constexpr int kMinTableRows = 2;
inline constexpr int kMaxTableRows = 26;

} // namespace ostrid
