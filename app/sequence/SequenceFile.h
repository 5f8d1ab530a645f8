// The sequence file on the window's texts: the shared format, with errors
// raised as the program's AppError, and the program's atomic save.
#pragma once

#include "SequenceFormat.h"
#include "StepRow.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace ostrid {

using core::SequenceOptions;

struct SequenceFileData {
    SequenceOptions options;
    std::vector<StepRow> table;

    friend bool operator==(const SequenceFileData &, const SequenceFileData &) = default;
};

// The file's bytes: the options as checked, the table with table.size() rows.
QByteArray FormatSequenceFile(const SequenceOptions &checked, const std::vector<StepRow> &table);

// Writes the file through a temporary beside it that replaces it only once
// complete, so a failure leaves an earlier file as it was. A target that is
// not a regular file, or a link another user planted in a shared sticky
// folder, is refused first. Throws AppError "Cannot save file "<name>":
// <reason>".
void SaveSequenceFile(const QString &path, const SequenceOptions &checked, const std::vector<StepRow> &table);

// core::ParseSequenceFile on the window's texts.
SequenceFileData ParseSequenceFile(const QByteArray &bytes, const QString &fileName);

// core::ReadSequenceFile on the window's texts.
SequenceFileData ReadSequenceFile(const QString &path);

} // namespace ostrid
