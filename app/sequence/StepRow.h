// One row of the sequencer's step table, as the window's text cells.
#pragma once

#include "SequenceTable.h"

#include <QString>

#include <array>

namespace ostrid {

// Columns: label, relay state, hours, minutes, seconds, milliseconds.
// A table is a std::vector<StepRow> of R rows: row 0 the header, rows
// 1 ... R - 2 the steps, row R - 1 the blank trailing row.
using StepRow = std::array<QString, 6>;

using core::kHoursColumn;
using core::kLabelColumn;
using core::kMaxTableRows;
using core::kMillisecondsColumn;
using core::kMinTableRows;
using core::kMinutesColumn;
using core::kSecondsColumn;
using core::kStateColumn;

// The window's table as the shared code takes it, and back.
core::Table ToCoreTable(const std::vector<StepRow> &table);
std::vector<StepRow> FromCoreTable(const core::Table &table);

} // namespace ostrid
