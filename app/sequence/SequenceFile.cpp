#include "SequenceFile.h"

#include "AppError.h"
#include "CoreError.h"
#include "FileAccess.h"

#include <QFileInfo>
#include <QSaveFile>

namespace ostrid {

namespace {

QString FromUtf8(const std::string &text) { return QString::fromStdString(text); }

// Runs a step of the shared code, raising its errors as the program's own.
template <typename Step> auto Translated(Step step)
{
    try {
        return step();
    } catch (const core::Error &error) {
        throw AppError(QString::fromStdString(error.message()));
    }
}

SequenceFileData FromCore(const core::SequenceFile &file)
{
    return {file.options, FromCoreTable(file.table)};
}

} // namespace

core::Table ToCoreTable(const std::vector<StepRow> &table)
{
    core::Table out(table.size());
    for (std::size_t row = 0; row < table.size(); ++row)
        for (std::size_t column = 0; column < 6; ++column)
            out[row][column] = table[row][column].toStdString();
    return out;
}

std::vector<StepRow> FromCoreTable(const core::Table &table)
{
    std::vector<StepRow> out(table.size());
    for (std::size_t row = 0; row < table.size(); ++row)
        for (std::size_t column = 0; column < 6; ++column)
            out[row][column] = FromUtf8(table[row][column]);
    return out;
}

QByteArray FormatSequenceFile(const SequenceOptions &checked, const std::vector<StepRow> &table)
{
    return QByteArray::fromStdString(core::FormatSequenceFile(checked, ToCoreTable(table)));
}

void SaveSequenceFile(const QString &path, const SequenceOptions &checked, const std::vector<StepRow> &table)
{
    const std::filesystem::path target = QFileInfo(path).filesystemFilePath();
    Translated([&] { core::CheckSaveTarget(target); });

    const QByteArray bytes = FormatSequenceFile(checked, table);
    QSaveFile file(path);
    const auto fail = [&]() {
        QString reason = file.errorString();
        if (reason.isEmpty() || file.error() == QFileDevice::NoError)
            reason = QStringLiteral("the file could not be written completely");
        if (file.isOpen())
            file.cancelWriting(); // drops the temporary; the target stays untouched
        throw AppError(FromUtf8(core::FileFailure(core::FileAction::Save, target, reason.toStdString())));
    };
    // Unbuffered, so a short write shows here: Qt's buffered flush takes a
    // short write (file size limit, full disk) for success and would commit a
    // truncated file. Writing on after a short write fetches the OS's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            fail();
        done += written;
    }
    if (!file.commit())
        fail();
}

SequenceFileData ParseSequenceFile(const QByteArray &bytes, const QString &fileName)
{
    const std::string name = fileName.toStdString();
    return Translated([&] {
        return FromCore(core::ParseSequenceFile(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), name));
    });
}

SequenceFileData ReadSequenceFile(const QString &path)
{
    const std::filesystem::path file = QFileInfo(path).filesystemFilePath();
    return Translated([&] { return FromCore(core::ReadSequenceFile(file)); });
}

} // namespace ostrid
