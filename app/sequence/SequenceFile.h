// The sequence file: the three options and the whole step table, one value
// per line, every line ending in CR LF.
//
//   line 1, 2, 3   options Repeat, Sustain, Auto Start: "1" or "0"
//   line 4         row count R in decimal
//   lines 5 ...    the 6R cells row by row, columns 0 to 5 within a row
//
// Cell texts travel byte for byte in the 8-bit character set, taken as
// Latin-1: every character up to U+00FF is one byte, anything beyond is
// written as "?". A cell holding CR or byte 26 (Ctrl-Z) does not come back
// as it was written (CR ends the line, Ctrl-Z the file); an LF inside a cell
// does.
#pragma once

#include "StepRow.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace ostrid {

struct SequenceOptions {
    bool repeat = false;
    bool sustain = false;
    bool autoStart = false;

    friend bool operator==(const SequenceOptions &, const SequenceOptions &) = default;
};

struct SequenceFileData {
    SequenceOptions options;
    std::vector<StepRow> table;

    friend bool operator==(const SequenceFileData &, const SequenceFileData &) = default;
};

// Longest run of needed lines that ReadSequenceFile accepts; a real file is
// a few hundred bytes.
inline constexpr qint64 kMaxSequenceFileBytes = 16 * 1024 * 1024;

// The file's bytes: the options as checked, the table with table.size() rows.
QByteArray FormatSequenceFile(const SequenceOptions &checked, const std::vector<StepRow> &table);

// Writes the file through a temporary beside it that replaces it only once
// complete, so a failure leaves an earlier file as it was. Throws AppError
// "Cannot save file "<name>": <reason>".
void SaveSequenceFile(const QString &path, const SequenceOptions &checked, const std::vector<StepRow> &table);

// Reads a sequence file's bytes. A line runs up to the next CR, and one LF
// right after that CR is skipped; byte 26 ends the file; past the end every
// line reads as empty. Lines 1 to 3 go through StrToInt in that order (its
// AppError quotes the line) and count as set when their low 8 bits are not
// all zero; line 4 goes through StrToIntDef with default 2. A row count
// outside 2 ... 26 is refused with an AppError naming `fileName`. The cells
// are taken unchanged; lines after 4 + 6R are ignored.
SequenceFileData ParseSequenceFile(const QByteArray &bytes, const QString &fileName);

// Opens and parses the file at `path`, naming it without its folder in
// messages. Reading stops as soon as the needed lines are in (or at Ctrl-Z),
// so trailing data is never loaded; needed lines longer than
// kMaxSequenceFileBytes in all are refused. Throws AppError
// "Cannot open file "<name>": <reason>" when the file cannot be opened.
SequenceFileData ReadSequenceFile(const QString &path);

} // namespace ostrid
