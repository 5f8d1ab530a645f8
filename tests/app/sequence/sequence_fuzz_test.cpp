// Seeded random files through the reader and the diagram: every input is
// either refused with a message or gives a well-formed table.
#include "SequenceDiagram.h"
#include "SequenceFile.h"

#include "AppError.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace ostrid {
namespace {

// Makes the input for the test below from one random engine: about a quarter of the files are raw
// bytes, a quarter are written by FormatSequenceFile and left alone, and half are written and then
// damaged. Every choice advances random_, so adding, dropping or reordering a draw changes all the
// files after it.
class FileFuzzer {
  public:
    explicit FileFuzzer(std::uint32_t seed) : random_(seed) {}

    QByteArray Next()
    {
        switch (Pick(4)) {
        case 0:
            return RandomBytes(Pick(300));
        case 1:
            return FormatSequenceFile(RandomOptions(), RandomTable());
        default: {
            QByteArray bytes = FormatSequenceFile(RandomOptions(), RandomTable());
            // One to six edits, each made on the result of the one before, so a later edit may
            // meet an array that is already empty.
            const int mutations = 1 + Pick(6);
            for (int i = 0; i < mutations; ++i)
                Mutate(bytes);
            return bytes;
        }
        }
    }

  private:
    // The distribution includes both ends, so the result runs from 0 to n - 1 and n must be at
    // least 1. Its mapping is left to the standard library, so one seed can give other files on
    // another platform.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Bytes that matter to the reader come up often.
    char InterestingByte()
    {
        // The literal is split after \x1A because a hex escape takes in every hex digit that
        // follows it.
        static const char kBytes[] = "\r\n\x1A"
                                     "0123456789-+$xX ";
        if (Pick(4) == 0)
            return static_cast<char>(Pick(256));
        // The - 1 leaves out the literal's closing NUL.
        return kBytes[Pick(sizeof kBytes - 1)];
    }

    QByteArray RandomBytes(int size)
    {
        QByteArray bytes;
        for (int i = 0; i < size; ++i)
            bytes.append(InterestingByte());
        return bytes;
    }

    QString NumberText()
    {
        static const std::int64_t kEdges[] = {0, 1, -1, 99, 100, INT_MAX, INT_MIN, 4294967, -4294967, 3600};
        switch (Pick(4)) {
        case 0:
            return QString::number(kEdges[Pick(std::size(kEdges))]);
        case 1:
            return QStringLiteral("$%1").arg(static_cast<std::uint32_t>(random_()), 0, 16);
        case 2:
            // Zero to three raw bytes: the cell may be empty, or hold a CR that splits its line in
            // the written file and shifts the cells after it.
            return QString::fromLatin1(RandomBytes(Pick(4)));
        default:
            return QString::number(Pick(2000) - 100);
        }
    }

    SequenceOptions RandomOptions() { return {Pick(2) == 1, Pick(2) == 1, Pick(2) == 1}; }

    std::vector<StepRow> RandomTable()
    {
        static const char *const kStates[] = {"On", "Off", "on", "", "X"};
        // With the limits of 2 and 26 rows, Pick(25) adds 0 to 24, so both limits are reached.
        std::vector<StepRow> table(static_cast<std::size_t>(kMinTableRows + Pick(kMaxTableRows - 1)));
        // The first and last rows keep their empty cells; a table of two rows has none to fill.
        for (std::size_t k = 1; k + 1 < table.size(); ++k) {
            table[k][kLabelColumn] = QStringLiteral("t%1").arg(k);
            table[k][kStateColumn] = QString::fromLatin1(kStates[Pick(std::size(kStates))]);
            for (int column = kHoursColumn; column <= kMillisecondsColumn; ++column)
                table[k][column] = Pick(3) == 0 ? NumberText() : QString::number(Pick(5));
        }
        return table;
    }

    void Mutate(QByteArray &bytes)
    {
        // An empty array has no valid index: 0 still suits the insertion, but the overwrite needs
        // its own check.
        const int at = bytes.isEmpty() ? 0 : Pick(static_cast<int>(bytes.size()));
        switch (Pick(5)) {
        case 0:
            if (!bytes.isEmpty())
                bytes[at] = InterestingByte();
            break;
        case 1:
            bytes.insert(at, InterestingByte());
            break;
        case 2:
            bytes.remove(at, 1 + Pick(8));
            break;
        case 3:
            bytes.truncate(at);
            break;
        default: {
            // Replace the row-count line.
            QList<QByteArray> lines = bytes.split('\r');
            // Splitting at CR leaves the LF of a CR LF at the front of the next piece, so the
            // fourth piece may read "\n12" and the new count must keep that LF.
            if (lines.size() > 3) {
                // A third of the counts are any 32-bit value; the others run from -5 to 34, on
                // both sides of the accepted range.
                const int count = Pick(3) == 0 ? static_cast<int>(random_()) : Pick(40) - 5;
                lines[3] =
                    (lines[3].startsWith('\n') ? QByteArray("\n") : QByteArray()) + QByteArray::number(count);
                bytes = lines.join('\r');
            }
        }
        }
    }

    std::mt19937 random_;
};

TEST(SequenceFileFuzz, EveryFileIsRefusedOrGivesAWellFormedTable)
{
    FileFuzzer fuzzer(0x05712D);
    // Each file is either refused or accepted; drawn counts the accepted ones that also gave a
    // canvas.
    int refused = 0, accepted = 0, drawn = 0;
    for (int n = 0; n < 20000; ++n) {
        const QByteArray bytes = fuzzer.Next();
        SequenceFileData data;
        try {
            data = ParseSequenceFile(bytes, "fuzz.txt");
        } catch (const AppError &error) {
            const QString &message = error.message();
            const bool conversion =
                message.startsWith('\'') && message.endsWith("' is not a valid integer value");
            const bool rowCount =
                message.startsWith("\"fuzz.txt\" cannot be opened as a sequence: its row count is ") &&
                message.endsWith("2 to 26 rows.");
            // A number line that holds an LF: lines that end in LF alone.
            const bool lfOnly =
                message.startsWith("\"fuzz.txt\" cannot be opened as a sequence: ") &&
                message.endsWith(" end in LF only, where a sequence file ends each line with CR LF.");
            ASSERT_TRUE(conversion || rowCount || lfOnly) << "file " << n << ": " << message.toStdString();
            ++refused;
            // After a refusal data holds nothing that was read, so the table checks are skipped.
            continue;
        }
        ++accepted;
        ASSERT_GE(data.table.size(), static_cast<std::size_t>(kMinTableRows)) << "file " << n;
        ASSERT_LE(data.table.size(), static_cast<std::size_t>(kMaxTableRows)) << "file " << n;
        for (const StepRow &row : data.table)
            for (const QString &cell : row)
                ASSERT_FALSE(cell.contains('\r') || cell.contains(QChar(26))) << "file " << n;
        // What was read is written and read again unchanged.
        ASSERT_EQ(ParseSequenceFile(FormatSequenceFile(data.options, data.table), "again.txt"), data)
            << "file " << n;

        // Cells are kept as text, so an accepted table may still fail here on a cell that is no
        // number. A null canvas is allowed too and is not counted.
        try {
            if (const auto canvas = DrawSequenceDiagram(data.table)) {
                ASSERT_EQ(canvas->width(), kDiagramWidth);
                ASSERT_EQ(canvas->height(), kDiagramHeight);
                ++drawn;
            }
        } catch (const AppError &error) {
            ASSERT_TRUE(error.message().endsWith("' is not a valid integer value"))
                << error.message().toStdString();
        }
    }
    // The generator reaches every outcome.
    EXPECT_GT(refused, 1000);
    // Without these minimums the loop would also pass if nearly every file were refused and the
    // table checks hardly ran.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(drawn, 500);
}

} // namespace
} // namespace ostrid
