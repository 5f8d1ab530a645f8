// The sequence file: the three options and the whole step table, one value
// per line, every line ending in CR LF.
//
//   line 1, 2, 3   options Repeat, Sustain, Auto Start: "1" or "0"
//   line 4         row count R in decimal
//   lines 5 ...    the 6R cells row by row, columns 0 to 5 within a row
//
// Cells travel byte for byte in the 8-bit character set, taken as Latin-1;
// in memory they are UTF-8, and a character beyond U+00FF is written as "?".
// A cell holding CR or byte 26 (Ctrl-Z) does not come back as it was written
// (CR ends the line, Ctrl-Z the file); an LF inside a cell does.
#pragma once

#include "FileAccess.h"
#include "SequenceTable.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrid::core {

struct SequenceOptions {
    bool repeat = false;
    bool sustain = false;
    bool autoStart = false;

    friend bool operator==(const SequenceOptions &, const SequenceOptions &) = default;
};

struct SequenceFile {
    SequenceOptions options;
    Table table;

    friend bool operator==(const SequenceFile &, const SequenceFile &) = default;
};

// The longest line a sequence file may hold, CR and LF not counted. The
// lines are words and numbers; a longer one is no sequence file, and
// refusing it keeps a hostile file from freezing the window.
inline constexpr std::size_t kMaxLineBytes = 1024;
// The most lines a file is read for: the header lines and a full table.
inline constexpr int kMaxNeededLines = 4 + 6 * kMaxTableRows;
// The most bytes those lines can take, each with its CR LF.
inline constexpr std::size_t kMaxNeededBytes = kMaxNeededLines * (kMaxLineBytes + 2);

// The file's bytes: the options as checked, the table with table.size() rows.
std::string FormatSequenceFile(const SequenceOptions &checked, const Table &table);

// Reads a sequence file's bytes. A line runs up to the next CR, and one LF
// right after that CR is skipped; byte 26 ends the file; past the end every
// line reads as empty. A line that is needed and longer than kMaxLineBytes is
// refused; when it holds an LF, the refusal says that the lines end in LF
// only. Lines 1 to 3 go through the strict conversion in that order (its
// Error quotes the line and carries its number) and count as set when their
// low 8 bits are not all zero; line 4 goes through StrToIntDef with default
// 2, and a row count outside 2 ... 26 is refused. One of lines 1 to 4 that
// is no number and holds an LF is refused as lines ending in LF only,
// whatever the file's length. The cells are taken
// unchanged; lines after 4 + 6R are never looked at. Refusals name
// `fileName` (UTF-8).
SequenceFile ParseSequenceFile(std::string_view bytes, std::string_view fileName);

// The options a sequence is sent with once its file is open: the sequencer's
// option rules leave at most one set, the last of Repeat, Sustain and Auto
// Start that the file sets, whatever the boxes held before.
SequenceOptions OptionsInEffect(const SequenceOptions &inFile);

// Opens and parses the regular file at `path`, naming it without its folder
// in messages, but for a failure to open or read it, which names it as
// `naming` says. Only the first kMaxNeededBytes are read: that holds every
// line a valid file needs, and shows an over-long one.
SequenceFile ReadSequenceFile(const std::filesystem::path &path, FileNaming naming = FileNaming::Name);

} // namespace ostrid::core
