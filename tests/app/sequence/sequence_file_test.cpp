/*
 * Checks how a sequence is turned into the text of its file and back, and how that text is saved
 * to and opened from disk. The first half works on bytes in memory: a table built by the shared
 * helpers is formatted, or hand-written bytes are parsed, and the result is compared with a
 * literal. The second half runs the same example through real files in a temporary folder created
 * for each test, including pipes, folders, devices, links and files too large to write. Failures
 * are compared as message texts, which ErrorOf takes from the AppError that was raised. Some cases
 * need root and others need an ordinary user, so those tests choose their route by the effective
 * user id.
 */
#include "SequenceFile.h"

#include "AppError.h"
#include "IntegerText.h"
#include "SequenceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ostrid {

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in
// ostrid and outside the unnamed namespace. The three options print as digits: the example file
// appears as "options 100, 4 rows:" followed by one bracketed group per row.
void PrintTo(const SequenceFileData &data, std::ostream *os)
{
    *os << "options " << data.options.repeat << data.options.sustain << data.options.autoStart << ", "
        << data.table.size() << " rows:";
    for (const StepRow &row : data.table) {
        *os << " [";
        for (const QString &cell : row) {
            // The QString overload is declared in the global namespace and is hidden here by the
            // function being defined. It is still found because QString itself is a global type.
            PrintTo(cell, os);
            *os << ' ';
        }
        *os << ']';
    }
}

namespace {

using test::HeaderRow;
using test::MakeTable;
using test::Secs;
using test::Step;

// Four leading lines (three options and the row count), then 4 rows of 6 cells, one cell to a
// line: 28 lines. The row count of 4 includes the header and the blank last row, not only the two
// steps.
const QByteArray kExampleBytes("1\r\n0\r\n0\r\n4\r\n"
                               "Timing\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\n"
                               "t1\r\nOn\r\n0\r\n0\r\n1\r\n0\r\n"
                               "t2\r\nOff\r\n0\r\n0\r\n2\r\n500\r\n"
                               "\r\n\r\n\r\n\r\n\r\n\r\n");

// The table that kExampleBytes spells out. The two must be changed together, since the writing,
// parsing and disk tests compare one against the other.
std::vector<StepRow> ExampleTable() { return MakeTable({Secs("On", 1), Step{"Off", "0", "0", "2", "500"}}); }

QByteArray ReadAll(const QString &path)
{
    // A function that returns a value cannot use ASSERT, so a file that does not open yields a
    // marker text instead. The marker then shows up in the caller's comparison as a mismatch.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read>");
    return file.readAll();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    // The file is closed when this function returns, so callers can read the path back, resize it
    // or change its owner straight away. An ASSERT that fails here ends this helper only, not the
    // test that called it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The message of the AppError that `action` raises, or "<no error>".
template <typename Action> QString ErrorOf(Action action)
{
    // Only AppError is turned into text. An exception of another type passes through and fails the
    // test by itself.
    try {
        action();
    } catch (const AppError &error) {
        return error.message();
    }
    // A visible marker rather than an empty string, so that an action that succeeds cannot be
    // confused with an error whose message is empty.
    return QStringLiteral("<no error>");
}

// ---- Writing -------------------------------------------------------------

TEST(FormatSequenceFile, WritesOptionsRowCountAndCellsInCrLfLines)
{
    const QByteArray example = FormatSequenceFile({true, false, false}, ExampleTable());
    EXPECT_EQ(example, kExampleBytes);
    // 43 bytes of text (4 for the options and row count, 20 for the header, 8 and 11 for the two
    // steps) plus 28 line ends of 2 bytes make 99.
    EXPECT_EQ(example.size(), 99);
    EXPECT_EQ(example.count("\r\n"), 28);

    // A table without steps still has its header and its blank last row, so the row count is 2 and
    // there are 4 + 2 * 6 = 16 lines. The text takes 24 bytes and the line ends 32, which gives
    // 56.
    const QByteArray empty = FormatSequenceFile({}, MakeTable({}));
    EXPECT_EQ(empty, QByteArray("0\r\n0\r\n0\r\n2\r\n"
                                "Timing\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\n"
                                "\r\n\r\n\r\n\r\n\r\n\r\n"));
    EXPECT_EQ(empty.size(), 56);
    EXPECT_EQ(empty.count("\r\n"), 16);

    // Together with the example, which sets only the first option, these two pin which line
    // belongs to which option. Swapping two options in the writer would fail here.
    EXPECT_TRUE(FormatSequenceFile({false, true, false}, MakeTable({})).startsWith("0\r\n1\r\n0\r\n2\r\n"));
    EXPECT_TRUE(FormatSequenceFile({false, false, true}, MakeTable({})).startsWith("0\r\n0\r\n1\r\n2\r\n"));
}

TEST(SequenceFileRoundTrip, EveryByteButCrAndCtrlZComesBackUnchanged)
{
    // 254 of the 256 byte values, among them NUL and LF. A cell may hold an LF because a line is
    // ended by CR, with at most one LF skipped after it.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != 26)
            everyByte.append(static_cast<char>(b));
    std::vector<StepRow> table = ExampleTable();
    table[1][0] = QString::fromLatin1(everyByte);
    // On disk this gives CR LF LF CR LF. A reader that skipped every LF after a CR would lose the
    // cell's content.
    table[1][1] = QStringLiteral("\n"); // an LF right after the previous line's CR LF
    table[2][0] = QStringLiteral("\nstarts and ends with LF\n");
    // Each of these characters has a code below 256, so it is stored as one byte of the same value
    // and not as a UTF-8 sequence.
    table[2][1] = QString::fromLatin1("\xE9t\xE9 \xFF\xA0");
    table[0][3] = QStringLiteral("  blanks around  ");
    const SequenceFileData original{{false, true, false}, table};

    const QByteArray bytes = FormatSequenceFile(original.options, original.table);
    EXPECT_TRUE(bytes.contains(everyByte)) << "cells are written byte for byte";
    EXPECT_EQ(ParseSequenceFile(bytes, "x.txt"), original);
}

TEST(SequenceFileRoundTrip, CrCtrlZAndCharactersBeyondLatin1DoNotComeBack)
{
    // CR ends a line and Ctrl-Z ends the file; neither can come from the
    // one-line fields, and both are written as they are.
    std::vector<StepRow> table = MakeTable({Secs("On", 1)});
    // The CR inside the cell makes two lines out of one, so every later cell moves one place on:
    // "n" lands in the hours and the hours' "0" in the minutes. The row count was written before
    // the split and does not change.
    table[1][1] = QStringLiteral("O\rn");
    EXPECT_TRUE(FormatSequenceFile({}, table).contains("t1\r\nO\rn\r\n0\r\n"));
    const SequenceFileData split = ParseSequenceFile(FormatSequenceFile({}, table), "x.txt");
    EXPECT_EQ(split.table[1][1], "O");
    EXPECT_EQ(split.table[1][2], "n");
    EXPECT_EQ(split.table[1][3], "0");

    table = MakeTable({Secs("On", 1)});
    // The literal is in two parts because the hexadecimal escape would otherwise take the
    // following 1 as another digit. The same holds for the other split literals in these tests.
    table[1][0] = QString::fromLatin1("t\x1A"
                                      "1");
    const SequenceFileData cut = ParseSequenceFile(FormatSequenceFile({}, table), "x.txt");
    // The row count stands before the Ctrl-Z, so the table keeps its 3 rows. What follows the mark
    // is gone, and the remaining cells read as empty.
    EXPECT_EQ(cut.table[0], HeaderRow());
    EXPECT_EQ(cut.table[1], StepRow{"t"});
    EXPECT_EQ(cut.table[2], StepRow{});

    // Outside Latin-1 the 8-bit character set has no byte for a character.
    table = MakeTable({Secs("On", 1)});
    // The euro sign, U+20AC. The writer puts a question mark in its place, so the character is
    // lost without an error.
    table[1][0] = QString::fromUtf8("\xE2\x82\xAC"
                                    "5");
    EXPECT_TRUE(FormatSequenceFile({}, table).contains("\r\n?5\r\n"));
}

// ---- Reading -------------------------------------------------------------

SequenceFileData Data(SequenceOptions options, std::vector<StepRow> table)
{
    return SequenceFileData{options, std::move(table)};
}

TEST(ParseSequenceFile, ReadsLinesByTheFileRules)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        SequenceFileData expected;
    };
    // Each case leans on one rule. In the second, every line ends in a bare CR and the 6 empty
    // lines after "L" are the third row. In the third, the LF before "X" and the one after "a"
    // stay in their cells, because neither is the first LF after a CR. A row count that is missing
    // or no number falls back to 2 rows, whereas an option line that is no number is refused, as a
    // later test shows.
    const Case cases[] = {
        {"the example", kExampleBytes, Data({true, false, false}, ExampleTable())},
        {"CR alone ends a line", QByteArray("0\r1\r0\r3\rA\rB\rC\rD\rE\rF\rG\rH\rI\rJ\rK\rL\r\r\r\r\r\r\r"),
         Data({false, true, false}, {{"A", "B", "C", "D", "E", "F"}, {"G", "H", "I", "J", "K", "L"}, {}})},
        {"only one LF after a CR is skipped; CR CR is an empty line",
         QByteArray("1\r\n0\r0\r\n2\r\n\nX\r\n\r\n\r\ra\n\rb"),
         Data({true, false, false}, {{"\nX", "", "", "", "a\n", "b"}, {}})},
        {"Ctrl-Z ends the file",
         QByteArray("0\r\n0\r\n1\r\n2\r\nTiming\r\nRel\x1A"
                    "ay\r\nh\r\n"),
         Data({false, false, true}, {{"Timing", "Rel"}, {}})},
        {"missing lines read as empty", QByteArray("0\r\n0\r\n0\r\n3\r\nTiming"),
         Data({}, {{"Timing"}, {}, {}})},
        {"a row count of letters gives 2 rows from lines 5 to 16",
         QByteArray("0\r\n0\r\n0\r\nabc\r\n"
                    "c5\r\nc6\r\nc7\r\nc8\r\nc9\r\nc10\r\nc11\r\nc12\r\nc13\r\nc14\r\nc15\r\nc16\r\n"
                    "c17\r\nc18\r\n"),
         Data({}, {{"c5", "c6", "c7", "c8", "c9", "c10"}, {"c11", "c12", "c13", "c14", "c15", "c16"}})},
        {"a missing row count gives 2 rows", QByteArray("0\r\n0\r\n0"), Data({}, {{}, {}})},
        {"a row count after Ctrl-Z is missing",
         QByteArray("0\r\n0\r\n0\r\n\x1A"
                    "5\r\n"),
         Data({}, {{}, {}})},
        {"a row count in hexadecimal", QByteArray("0\r\n0\r\n0\r\n $3\r\n"), Data({}, {{}, {}, {}})},
        {"lines after the table are not read", kExampleBytes + "junk\r\n\r\nmore junk",
         Data({true, false, false}, ExampleTable())},
        {"header and labels are taken as they stand",
         QByteArray("0\r\n0\r\n0\r\n3\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nx1\r\nOn\r\n1\r\n2\r\n3\r\n4\r\n"),
         Data({}, {{"A", "B", "C", "D", "E", "F"}, {"x1", "On", "1", "2", "3", "4"}, {}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseSequenceFile(c.bytes, "x.txt"), c.expected);
    }
}

TEST(ParseSequenceFile, OptionIsSetWhenItsLowEightBitsAreNotAllZero)
{
    struct Case {
        const char *text;
        bool set;
    };
    // 256 is 0x100 and -256 is 0xFFFFFF00: both have a low byte of zero and so count as not set,
    // although the numbers are not zero. 257 is 0x101 with a low byte of 1, and counts as set. The
    // same goes for the limits: 2147483647 ends in FF, -2147483648 in 00.
    const Case cases[] = {
        {"1", true},   {"2", true},          {"-1", true},           {"257", true},   {"0xFF", true},
        {" 1", true},  {"0", false},         {"256", false},         {"-256", false}, {"$100", false},
        {"+0", false}, {"2147483647", true}, {"-2147483648", false},
    };
    for (const Case &c : cases) {
        // Each text is tried on each of the three option lines while the other two read "0". This
        // shows that an option takes its value from its own line alone.
        for (int line = 0; line < 3; ++line) {
            SCOPED_TRACE(testing::Message() << "line " << line + 1 << " reads " << c.text);
            QByteArray bytes;
            for (int i = 0; i < 3; ++i)
                bytes += (i == line ? QByteArray(c.text) : QByteArray("0")) + "\r\n";
            // The bytes stop after the third line. The missing row count gives 2 empty rows, so
            // the parse succeeds and only the options matter here.
            const SequenceOptions options = ParseSequenceFile(bytes, "x.txt").options;
            EXPECT_EQ(options.repeat, line == 0 && c.set);
            EXPECT_EQ(options.sustain, line == 1 && c.set);
            EXPECT_EQ(options.autoStart, line == 2 && c.set);
        }
    }
}

TEST(ParseSequenceFile, FirstOptionLineThatIsNoIntegerRaisesTheConversionError)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        {"a word", "yes\r\n0\r\n0\r\n2\r\n", "'yes' is not a valid integer value"},
        {"an empty line", "\r\n0\r\n0\r\n2\r\n", "'' is not a valid integer value"},
        {"an empty file", "", "'' is not a valid integer value"},
        {"a trailing blank", "1 \r\n0\r\n0\r\n", "'1 ' is not a valid integer value"},
        {"line 2 after a good line 1", "1\r\nno\r\nbad\r\n", "'no' is not a valid integer value"},
        {"line 3 missing at the end", "1\r\n0\r\n", "'' is not a valid integer value"},
        {"a Latin-1 letter", "\xE9\r\n", QString::fromUtf8("'\xC3\xA9' is not a valid integer value")},
        // Lines that end in LF alone run together: said as that, however
        // short the file.
        {"LF-only lines run on to the end", "1\n0\n0\n2\nTiming\n",
         "\"x.txt\" cannot be opened as a sequence: its lines end in LF only, where a sequence file ends "
         "each line with CR LF."},
        {"LF-only lines run on to the first CR", "1\n0\n0\r\n2\r\n",
         "\"x.txt\" cannot be opened as a sequence: its lines end in LF only, where a sequence file ends "
         "each line with CR LF."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { ParseSequenceFile(c.bytes, "x.txt"); }), c.expected);
    }
}

TEST(ParseSequenceFile, RefusesRowCountsOutsideTwoToTwentySix)
{
    EXPECT_EQ(ErrorOf([] { ParseSequenceFile("0\r\n0\r\n0\r\n27\r\n", "Sequence1.txt"); }),
              "\"Sequence1.txt\" cannot be opened as a sequence: its row count is 27, "
              "but a sequence table has 2 to 26 rows.");
    // Numbers on both sides of the range, in decimal and hexadecimal. Unlike a count that is no
    // number, which gives 2 rows, a number out of range refuses the file.
    for (const char *count : {"1", "0", "70", "-3", "2147483647", "$FFFFFFFF", "67"}) {
        SCOPED_TRACE(count);
        const QString message = ErrorOf([&] {
            ParseSequenceFile(QByteArray("1\r\n0\r\n0\r\n") + count + "\r\nTiming\r\n", "my file.txt");
        });
        EXPECT_TRUE(message.startsWith("\"my file.txt\" cannot be opened as a sequence: its row count is "))
            << message.toStdString();
        // The message shows the converted number, not the text in the file, so the expected digits
        // come from the same conversion, StrToInt. This matters for "$FFFFFFFF".
        EXPECT_TRUE(message.contains(QString::number(StrToInt(count)))) << message.toStdString();
        EXPECT_TRUE(message.endsWith("2 to 26 rows.")) << message.toStdString();
    }
    // The limits themselves are tables.
    EXPECT_EQ(ParseSequenceFile("0\r\n0\r\n0\r\n2\r\n", "x.txt").table.size(), 2u);
    const QByteArray full = QByteArray("0\r\n0\r\n0\r\n$1A\r\n") + QByteArray("c\r\n").repeated(6 * 26);
    const SequenceFileData data = ParseSequenceFile(full, "x.txt");
    ASSERT_EQ(data.table.size(), 26u);
    EXPECT_EQ(data.table[25][5], "c");
}

// ---- Files on disk ---------------------------------------------------------

class SequenceFileOnDisk : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with a folder
    // that was not created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString PathOf(const QString &name) const { return dir_.filePath(name); }
    // A named pipe and a folder, the two things that are no regular file and
    // need no privilege to make.
    void MakePipeAndFolder(const QString &fifo, const QString &folder)
    {
        // The pipe is given as a full path but the folder as a bare name, which is created inside
        // the test's own directory.
        ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ASSERT_TRUE(QDir(dir_.path()).mkdir(folder));
    }
    QStringList Entries() const
    {
        // Hidden entries are listed so that a leftover temporary with a leading dot is noticed.
        // QDir::System is needed for pipes and device nodes, which Qt leaves out otherwise; the
        // count of entries in the test of refused save targets depends on it.
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    // Removes itself with its contents when the test object is destroyed. A test that takes away
    // the folder's write permission has to give it back before then.
    QTemporaryDir dir_;
};

TEST_F(SequenceFileOnDisk, SavesAndReadsBack)
{
    const QString path = PathOf("Sequence1.txt");
    WriteAll(path, QByteArray(1000, 'x')); // longer than the new contents
    SaveSequenceFile(path, {true, false, false}, ExampleTable());
    // Exactly the 99 new bytes: anything left of the 1000 earlier ones would show up here.
    EXPECT_EQ(ReadAll(path), kExampleBytes);
    EXPECT_EQ(ReadSequenceFile(path), Data({true, false, false}, ExampleTable()));
    EXPECT_EQ(Entries(), QStringList{"Sequence1.txt"}) << "no temporary is left behind";
}

TEST_F(SequenceFileOnDisk, SaveFailuresNameTheFileAndTheReason)
{
    // A plain file used as if it were a folder makes the path invalid for root as well, so this
    // failure does not depend on who runs the test.
    const QString plainFile = PathOf("plain");
    WriteAll(plainFile, "keep");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder"));
    struct Case {
        const char *name;
        QString path;
        QString fileName;
        QString reason; // empty: Qt's own wording, not checked
    };
    const Case cases[] = {
        {"folder is a plain file", plainFile + "/Sequence1.txt", "Sequence1.txt", "Not a directory"},
        {"folder is missing", PathOf("missing/Sequence2.txt"), "Sequence2.txt", "No such file or directory"},
        {"target is a folder", PathOf("folder"), "folder", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = ErrorOf([&] { SaveSequenceFile(c.path, {}, ExampleTable()); });
        const QString prefix = QStringLiteral("Cannot save file \"%1\": ").arg(c.fileName);
        EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
        // Checked for every case, including the one whose wording is left open: a message that
        // stops after the colon fails.
        EXPECT_GT(message.size(), prefix.size()) << "the reason is given";
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(message, prefix + c.reason);
        }
    }
    EXPECT_EQ(ReadAll(plainFile), "keep");
    EXPECT_TRUE(QFileInfo(PathOf("folder")).isDir());
}

TEST_F(SequenceFileOnDisk, FailedWriteLeavesTheEarlierFileIntact)
{
    // A file size limit stops every writer, root included: the new contents
    // cannot be written completely.
    const QString path = PathOf("Sequence1.txt");
    const QByteArray earlier("earlier contents\r\n");
    WriteAll(path, earlier);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns the error "File too large" instead. So this has to come before
    // the limit is set.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again without privilege. 10
    // bytes are too few for the 99 of the example; the earlier file, 18 bytes long, had to be
    // written before this point.
    limited.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QString message = ErrorOf([&] { SaveSequenceFile(path, {true, false, false}, ExampleTable()); });
    // Put back before anything is checked, since the limit holds for the whole process and would
    // also hit a test log written to a file. The signal handler follows only once the limit is
    // gone.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(message, "Cannot save file \"Sequence1.txt\": File too large");
    EXPECT_EQ(ReadAll(path), earlier);
    EXPECT_EQ(Entries(), QStringList{"Sequence1.txt"}) << "no temporary is left behind";
}

TEST_F(SequenceFileOnDisk, ReadOnlyFolderLeavesTheEarlierFileIntact)
{
    // The file stays writable to its owner: only the folder's mode stands in
    // the way, so a save that wrote into the file in place would get through.
    const QString path = PathOf("Sequence1.txt");
    WriteAll(path, "earlier");
    // Used by both branches below: called directly by an ordinary user, and inside the child
    // process when the test runs as root.
    const auto save = [&] { return ErrorOf([&] { SaveSequenceFile(path, {}, ExampleTable()); }); };
    if (geteuid() != 0) {
        // Without write permission on the folder no entry can be created or renamed in it, while
        // the file inside can still be opened for writing.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner);
        const QString message = save();
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(message.startsWith("Cannot save file \"Sequence1.txt\": ")) << message.toStdString();
    } else {
        // Permission bits do not stop root: the save runs in a child process
        // that has become nobody, the owner of the folder and the file.
        constexpr uid_t kNobody = 65534;
        // The folder and the file both change owner, so that for the child, as for an ordinary
        // user, the missing write permission on the folder is the only obstacle.
        ASSERT_EQ(chown(QFile::encodeName(dir_.path()).constData(), kNobody, kNobody), 0);
        ASSERT_EQ(chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner);
        // The statement runs in a child process, so giving up root there leaves this process as it
        // was. The groups are changed before the user id, because after that the child would no
        // longer have the right to change them. The save's message comes back through stderr,
        // where the pattern demands a single line with a reason after the colon.
        EXPECT_EXIT(
            {
                if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                    setresuid(kNobody, kNobody, kNobody) != 0) {
                    // Exit code 2 and a text that does not match the pattern: a failed change of
                    // user cannot pass for a refused save.
                    std::perror("cannot become nobody");
                    std::_Exit(2);
                }
                std::fprintf(stderr, "%s\n", save().toUtf8().constData());
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "^Cannot save file \"Sequence1\\.txt\": [^\n]+\n$");
        // Runs after the child has ended. The mode belongs to the folder on disk, not to a
        // process, so the child still needed it as it was.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EXPECT_EQ(ReadAll(path), "earlier");
    EXPECT_EQ(Entries(), QStringList{"Sequence1.txt"}) << "no temporary is left behind";
}

TEST_F(SequenceFileOnDisk, SaveRefusesWhatIsNoRegularFile)
{
    // Replacing a named pipe or a device node with a regular file would
    // break whatever uses it; a folder cannot be replaced at all.
    const QString fifo = PathOf("pipe.txt");
    MakePipeAndFolder(fifo, "folder.txt");
    struct Case {
        QString path;
        QString error;
    };
    std::vector<Case> cases = {
        {fifo, "Cannot save file \"pipe.txt\": it is a named pipe, not a regular file"},
        {PathOf("folder.txt"), "Cannot save file \"folder.txt\": it is a folder, not a regular file"},
    };
    // A node like /dev/null's, made here so that a failing check cannot harm
    // the machine's own; only root may make one.
    const QString node = PathOf("null.txt");
    // Whether the node can be made is found out by trying, not from the user id. If it fails, the
    // case is left out and the other two still run.
    if (mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        cases.push_back({node, "Cannot save file \"null.txt\": it is a device, not a regular file"});
    else
        std::puts("device node case skipped: making a device node needs root");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QFileInfo before(c.path);
        EXPECT_EQ(ErrorOf([&] { SaveSequenceFile(c.path, {}, ExampleTable()); }), c.error);
        const QFileInfo after(c.path);
        EXPECT_FALSE(after.isFile()) << "the target was replaced";
    }
    // Each case stands for one entry in the folder, so 2 are expected, or 3 with the device node.
    // One more would be a leftover temporary.
    EXPECT_EQ(Entries().size(), static_cast<qsizetype>(cases.size())) << "no temporary is left behind";
}

TEST_F(SequenceFileOnDisk, SaveRefusesALinkPlantedInASharedStickyFolder)
{
    // The kernel's rule for shared sticky folders: a link there is followed
    // only when it belongs to the follower or to the folder's owner.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the folder and the link other owners needs root";
    constexpr uid_t kFolderOwner = 23456;
    constexpr uid_t kOtherUser = 34567;
    struct Case {
        const char *name;
        mode_t folderMode;
        uid_t linkOwner;
        bool refused;
    };
    // Only the first case meets every condition for a refusal: the folder is sticky, others may
    // write to it, and the link belongs neither to the saving user, root here, nor to the folder's
    // owner. Each of the other cases changes one of these conditions, and the save then goes
    // through the link.
    const Case cases[] = {
        {"another user's link in a sticky shared folder", 01777, kOtherUser, true},
        {"the folder owner's link", 01777, kFolderOwner, false},
        {"the saving user's own link", 01777, 0, false},
        {"a shared folder without the sticky bit", 0777, kOtherUser, false},
        {"a sticky folder only its owner writes", 01755, kOtherUser, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = PathOf(QStringLiteral("shared%1").arg(n));
        // The number goes up only after both names are built, so a folder and its target file
        // share it, and each case starts with new ones.
        const QString victim = PathOf(QStringLiteral("mine%1.txt").arg(n++));
        ASSERT_TRUE(QDir().mkdir(folder));
        WriteAll(victim, "my own file");
        const QByteArray link = QFile::encodeName(folder + "/Sequence1.txt");
        ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), link.constData()), 0);
        // lchown changes the owner of the link itself; chown would follow it and change the target
        // file.
        ASSERT_EQ(lchown(link.constData(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(chown(QFile::encodeName(folder).constData(), kFolderOwner, kFolderOwner), 0);
        // The mode is set in a separate step because the one given at creation is reduced by the
        // process's umask, which could remove the write permission for others that the cases rely
        // on.
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);

        const QString message =
            ErrorOf([&] { SaveSequenceFile(folder + "/Sequence1.txt", {}, ExampleTable()); });
        if (c.refused) {
            EXPECT_EQ(message, "Cannot save file \"Sequence1.txt\": it is a symbolic link that another user "
                               "placed in the shared folder \"" +
                                   folder + "\", and it is not followed");
            EXPECT_EQ(ReadAll(victim), "my own file");
        } else {
            EXPECT_EQ(message, "<no error>");
            // The new contents arrive in the file the link points to. With the next check this
            // rules out a save that replaces the link by a regular file.
            EXPECT_EQ(ReadAll(victim), FormatSequenceFile({}, ExampleTable())) << "the link is followed";
            EXPECT_TRUE(QFileInfo(folder + "/Sequence1.txt").isSymLink()) << "the link stays a link";
        }
    }
}

TEST_F(SequenceFileOnDisk, OpenFailuresNameTheFileAndTheReason)
{
    EXPECT_EQ(ErrorOf([&] { ReadSequenceFile(PathOf("missing.txt")); }),
              "Cannot open file \"missing.txt\": No such file or directory");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.txt"));
    const QString message = ErrorOf([&] { ReadSequenceFile(PathOf("folder.txt")); });
    EXPECT_TRUE(message.startsWith("Cannot open file \"folder.txt\": ")) << message.toStdString();
}

TEST_F(SequenceFileOnDisk, RefusalNamesTheFileWithoutItsFolder)
{
    const QString path = PathOf("big.txt");
    WriteAll(path, "0\r\n0\r\n0\r\n27\r\n");
    // ReadSequenceFile is given the full path, yet the message starts with the bare name, just as
    // when the parser is handed the name directly.
    const QString message = ErrorOf([&] { ReadSequenceFile(path); });
    EXPECT_TRUE(message.startsWith("\"big.txt\" cannot be opened as a sequence")) << message.toStdString();
}

TEST_F(SequenceFileOnDisk, ReadingMatchesParsingTheWholeFile)
{
    // Contents around the reader's 64 KiB chunks: lines, the row count and
    // Ctrl-Z crossing chunk borders, and files that are refused.
    const QByteArray blanks(70000, ' ');
    const QByteArray longCell(200000, 'a');
    // No expected values are listed: parsing the whole contents in memory is the reference for
    // reading them from disk. Several cases hold lines far over the length limit, so that a
    // refusal, too, must come out the same by both routes.
    const QByteArray cases[] = {
        kExampleBytes,
        blanks + "1\r\n" + blanks + "0\r\n0\r\n" + blanks + "3\r\n" + longCell + "\r\nRelay\r\n",
        QByteArray("0\r\n0\r\n0\r\n2\r\n") + longCell + "\x1A" + longCell,
        QByteArray("0\r\n0\r\n0\r\n2\r\n") + longCell + longCell + "\r\n" + QByteArray(11, '\r') + longCell,
        QByteArray(100000, '\n'),
        QByteArray("1\r\n0\r\n0\r\n") + blanks + "27\r\n" + longCell,
        QByteArray("0\r\n0\r\n0\r\n4\r\n") + QByteArray("x\r").repeated(40000),
        QByteArray("0\r\n0\r\n0\r\n4\r") + QByteArray(65530, 'b') + "\r\n\r\nc",
    };
    int n = 0;
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(n);
        const QString path = PathOf(QStringLiteral("case%1.txt").arg(n++));
        WriteAll(path, bytes);
        // Both stay empty when their call raises an error, because the assignment is then never
        // reached. Comparing them therefore also checks that the two routes agree on whether there
        // is a result.
        std::optional<SequenceFileData> parsed, read;
        // The parser gets the file's bare name, since ReadSequenceFile puts that name in its
        // messages and the two texts are compared in full.
        const QString parseError =
            ErrorOf([&] { parsed = ParseSequenceFile(bytes, QFileInfo(path).fileName()); });
        const QString readError = ErrorOf([&] { read = ReadSequenceFile(path); });
        EXPECT_EQ(readError, parseError);
        EXPECT_EQ(read, parsed);
    }
}

TEST_F(SequenceFileOnDisk, ReadingStopsAfterTheNeededLines)
{
    // A sparse 1 GiB tail of zero bytes after a complete file is never read.
    const QString path = PathOf("tail.txt");
    WriteAll(path, kExampleBytes);
    ASSERT_TRUE(QFile::resize(path, qint64{1} << 30));
    EXPECT_EQ(ReadSequenceFile(path), Data({true, false, false}, ExampleTable()));
}

TEST_F(SequenceFileOnDisk, OverLongLinesAreRefusedAtTheLimit)
{
    // The boundary: a needed line of exactly the limit is read, one byte more
    // is refused with the line's number and the limit; a long line after the
    // needed ones is never looked at.
    const QByteArray atLimit(static_cast<qsizetype>(core::kMaxLineBytes), '7');
    const QByteArray header("0\r\n0\r\n0\r\n3\r\n");
    const QByteArray cells = "Timing\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\nt1\r\nOn\r\n0\r\n0\r\n";
    struct Case {
        const char *name;
        QByteArray bytes;
        QString error; // empty: accepted
    };
    // The limit is 1024 bytes without the line end. 600 times "0\n" gives 1200 bytes without a CR,
    // enough to go over it. In a cell an LF changes the message only once the line is too long; in
    // a short cell it is ordinary content, as the round trip shows.
    const Case cases[] = {
        {"a cell of the limit", header + cells + atLimit + "\r\n0\r\n\r\n\r\n\r\n\r\n\r\n\r\n", {}},
        {"a cell one byte over", header + cells + atLimit + "7\r\n0\r\n",
         "\"long.txt\" cannot be opened as a sequence: line 15 is longer than 1024 characters."},
        {"an option line over", atLimit + "0\r\n0\r\n0\r\n2\r\n",
         "\"long.txt\" cannot be opened as a sequence: line 1 is longer than 1024 characters."},
        {"a file without any line end", QByteArray(5 << 20, '0'),
         "\"long.txt\" cannot be opened as a sequence: line 1 is longer than 1024 characters."},
        // Lines that end in LF alone run together into one: the refusal
        // says so instead of giving the length.
        {"LF-only line ends", QByteArray("0\n").repeated(600),
         "\"long.txt\" cannot be opened as a sequence: its lines end in LF only, where a sequence file ends "
         "each line with CR LF."},
        {"LF-only line ends from a cell on", header + cells + QByteArray("0\n").repeated(600),
         "\"long.txt\" cannot be opened as a sequence: from line 15 on, its lines end in LF only, where a "
         "sequence file ends each line with CR LF."},
        {"a long cell holding an LF", header + cells + atLimit + "\n7\r\n0\r\n",
         "\"long.txt\" cannot be opened as a sequence: from line 15 on, its lines end in LF only, where a "
         "sequence file ends each line with CR LF."},
        {"a long line after the needed ones",
         FormatSequenceFile({}, MakeTable({})) + QByteArray(1 << 20, 'x'),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathOf("long.txt");
        WriteAll(path, c.bytes);
        EXPECT_EQ(ErrorOf([&] { ReadSequenceFile(path); }), c.error.isEmpty() ? "<no error>" : c.error);
        // The same bytes also go straight to the parser under the same file name: the limit and
        // its messages hold for both ways in.
        EXPECT_EQ(ErrorOf([&] { ParseSequenceFile(c.bytes, "long.txt"); }),
                  c.error.isEmpty() ? "<no error>" : c.error);
    }
}

TEST_F(SequenceFileOnDisk, OnlyRegularFilesAreOpened)
{
    // A named pipe without a writer would block a plain open for ever; a
    // device or a folder is no sequence either. Each is refused at once.
    const QString fifo = PathOf("pipe.txt");
    MakePipeAndFolder(fifo, "folder.txt");
    struct Case {
        QString path;
        QString error;
    };
    // /dev/zero would deliver bytes without end, and /dev/null would look like an empty file and
    // give the conversion error for ''. The messages here show that the kind of file is what gets
    // reported, not its contents.
    const Case cases[] = {
        {fifo, "Cannot open file \"pipe.txt\": it is a named pipe, not a regular file"},
        {"/dev/zero", "Cannot open file \"zero\": it is a device, not a regular file"},
        {"/dev/null", "Cannot open file \"null\": it is a device, not a regular file"},
        {PathOf("folder.txt"), "Cannot open file \"folder.txt\": it is a folder, not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(ErrorOf([&] { ReadSequenceFile(c.path); }), c.error);
    }
}

} // namespace
} // namespace ostrid
