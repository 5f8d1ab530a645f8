#include "SequenceFile.h"

#include "AppError.h"
#include "IntegerText.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ostrid {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = 26; // Ctrl-Z
constexpr int kOptionLines = 3;
constexpr int kHeaderLines = kOptionLines + 1;
constexpr int kDefaultRowCount = 2;
constexpr qint64 kReadChunk = 64 * 1024;

// Hands out the lines of a file's bytes the way the sequence file is read.
class LineReader {
  public:
    explicit LineReader(QByteArrayView bytes)
    {
        const qsizetype stop = bytes.indexOf(kEndOfFile);
        bytes_ = stop < 0 ? bytes : bytes.first(stop);
    }

    // The next line without its CR; the empty text once the bytes are used up.
    QString Next()
    {
        const QByteArrayView rest = bytes_.sliced(pos_);
        const qsizetype cr = rest.indexOf(kCr);
        if (cr < 0) {
            pos_ = bytes_.size();
            return QString::fromLatin1(rest);
        }
        pos_ += cr + 1;
        if (pos_ < bytes_.size() && bytes_[pos_] == kLf)
            ++pos_;
        return QString::fromLatin1(rest.first(cr));
    }

  private:
    QByteArrayView bytes_;
    qsizetype pos_ = 0;
};

bool RowCountAllowed(std::int32_t rows) { return rows >= kMinTableRows && rows <= kMaxTableRows; }

QString BareName(const QString &path) { return QFileInfo(path).fileName(); }

// Lines that parsing `bytes` will read, known once line 4 is complete.
qint64 LinesNeeded(const QByteArray &bytes)
{
    LineReader lines(bytes);
    for (int i = 0; i < kOptionLines; ++i)
        lines.Next();
    const std::int32_t rows = StrToIntDef(lines.Next(), kDefaultRowCount);
    // A refused count needs no more than the header lines to be refused.
    return RowCountAllowed(rows) ? kHeaderLines + 6 * qint64{rows} : kHeaderLines;
}

} // namespace

QByteArray FormatSequenceFile(const SequenceOptions &checked, const std::vector<StepRow> &table)
{
    QByteArray out;
    const auto line = [&out](QByteArrayView text) {
        out.append(text);
        out.append("\r\n");
    };
    line(checked.repeat ? "1" : "0");
    line(checked.sustain ? "1" : "0");
    line(checked.autoStart ? "1" : "0");
    line(QByteArray::number(static_cast<qulonglong>(table.size())));
    for (const StepRow &row : table)
        for (const QString &cell : row)
            line(cell.toLatin1());
    return out;
}

void SaveSequenceFile(const QString &path, const SequenceOptions &checked, const std::vector<StepRow> &table)
{
    const QByteArray bytes = FormatSequenceFile(checked, table);
    QSaveFile file(path);
    const auto fail = [&]() {
        QString reason = file.errorString();
        if (reason.isEmpty() || file.error() == QFileDevice::NoError)
            reason = QStringLiteral("the file could not be written completely");
        if (file.isOpen())
            file.cancelWriting(); // drops the temporary; the target stays untouched
        throw AppError(QStringLiteral("Cannot save file \"%1\": %2").arg(BareName(path), reason));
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
    LineReader lines(bytes);
    SequenceFileData data;
    bool *const options[kOptionLines] = {&data.options.repeat, &data.options.sustain,
                                         &data.options.autoStart};
    for (bool *option : options)
        *option = (static_cast<std::uint32_t>(StrToInt(lines.Next())) & 0xFFu) != 0;

    const std::int32_t rows = StrToIntDef(lines.Next(), kDefaultRowCount);
    if (!RowCountAllowed(rows)) {
        throw AppError(QStringLiteral("\"%1\" cannot be opened as a sequence: its row count is %2, "
                                      "but a sequence table has %3 to %4 rows.")
                           .arg(fileName)
                           .arg(rows)
                           .arg(kMinTableRows)
                           .arg(kMaxTableRows));
    }
    data.table.resize(static_cast<std::size_t>(rows));
    for (StepRow &row : data.table)
        for (QString &cell : row)
            cell = lines.Next();
    return data;
}

SequenceFileData ReadSequenceFile(const QString &path)
{
    const QString name = BareName(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file \"%1\": %2").arg(name, file.errorString()));

    // Read only as far as parsing will look: up to line 4 + 6R, or Ctrl-Z.
    QByteArray bytes;
    qint64 lineEnds = 0;
    qint64 needed = -1;
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            throw AppError(QStringLiteral("Cannot read file \"%1\": %2").arg(name, file.errorString()));
        if (got == 0)
            break;
        QByteArrayView piece(chunk.constData(), got);
        const qsizetype stop = piece.indexOf(kEndOfFile);
        if (stop >= 0)
            piece = piece.first(stop);
        lineEnds += piece.count(kCr);
        bytes.append(piece);
        if (stop >= 0)
            break;
        if (needed < 0 && lineEnds >= kHeaderLines)
            needed = LinesNeeded(bytes);
        if (needed >= 0 && lineEnds >= needed)
            break;
        if (bytes.size() > kMaxSequenceFileBytes) {
            throw AppError(
                QStringLiteral("\"%1\" cannot be opened as a sequence: its lines are too long.").arg(name));
        }
    }
    return ParseSequenceFile(bytes, name);
}

} // namespace ostrid
