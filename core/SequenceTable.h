// The sequencer's step table as text cells, in UTF-8.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace ostrid::core {

// Columns: label, relay state, hours, minutes, seconds, milliseconds.
using TableRow = std::array<std::string, 6>;
// R rows: row 0 the header, rows 1 ... R - 2 the steps, row R - 1 the blank
// trailing row.
using Table = std::vector<TableRow>;

enum TableColumn : int {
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

// The state texts, compared exactly, case-sensitively and as a whole.
inline constexpr char kOnText[] = "On";
inline constexpr char kOffText[] = "Off";

} // namespace ostrid::core
