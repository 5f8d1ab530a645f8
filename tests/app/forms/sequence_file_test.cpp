// The sequencer's File menu driven through the real windows: what a save
// writes byte for byte, what an open puts into the table, the options and the
// main-window picture, what a failed or cancelled action leaves alone, and
// that a saved sequence sends the same bytes after it comes back in a new run.
#include "ReportChannel.h"
#include "StepGrid.h"
#include "StepRow.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <optional>
#include <vector>

#include <sys/resource.h>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::StepRow;
using ostrid::testing::WindowFixture;

namespace {

// The refusal text for a cell or option line that is not a number, with the offending text in
// place of %1. Tests build it with arg, so an empty line gives '' between the quotes.
const QString kInvalid = QStringLiteral("'%1' is not a valid integer value.");
const QString kOpenedCaption = QStringLiteral("Timing Sequencer -> %1");

// --- pictures ---------------------------------------------------------------

QImage Picture(const QString &name)
{
    // Equality of two QImages takes in the pixel format as well as the pixels, so each file is
    // brought to RGB32 before it is held against the drawing surface. A file that cannot be loaded
    // stays a null image through the conversion.
    return QImage(QDir(QCoreApplication::applicationDirPath()).filePath(name), "png")
        .convertToFormat(QImage::Format_RGB32);
}

// True when the main picture area shows `name` where that picture lies.
bool ShowsPicture(const QString &name)
{
    // Cuts a piece of the picture's own size from the surface's top left corner and compares the
    // pixels; the rest of the surface is not looked at. Two null images compare equal, so without
    // the null checks a missing file would match an empty surface.
    const QImage picture = Picture(name);
    const QImage &surface = Form1->DrawingSurface();
    return !picture.isNull() && !surface.isNull() && surface.copy(picture.rect()) == picture;
}

// Tries both mode-10 pictures in turn and returns the first that matches. Anything else gives a
// placeholder, which makes a failed comparison readable. The answer depends on the two files
// differing, which initTestCase checks.
QString ShownPicture()
{
    for (const char *name : {"10s.png", "10.png"})
        if (ShowsPicture(QString::fromLatin1(name)))
            return QString::fromLatin1(name);
    return QStringLiteral("<another picture>");
}

// --- driving the windows ----------------------------------------------------

void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

// A check box takes clicks on its indicator and text only, not on the rest of
// its bounds: click the indicator.
void Click(QCheckBox *box)
{
    // The indicator's place depends on style, size and state, so the style is asked for it with an
    // option filled from the box itself. Overload choice goes by the static type: a box passed as
    // QAbstractButton would be clicked at its centre instead.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

// Index 0 is Repeat, 1 Sustain and 2 Auto Start, the order of the first three lines of a sequence
// file. The data tables' -1 for "no box" must be filtered out by the caller: the cast would turn
// it into an index far outside the array.
QCheckBox *Box(int index)
{
    const std::array<QCheckBox *, 3> boxes{Form2->CheckBox1, Form2->CheckBox2, Form2->CheckBox3};
    return boxes[static_cast<std::size_t>(index)];
}

// The program as the user has it once mode 10 is chosen: both windows shown.
class Sequencer {
  public:
    // The fixture is a member, so it is fully built before this body runs and uses Form1.
    // RadioButtons counts from zero, which makes index 9 the button of mode 10.
    Sequencer()
    {
        Form1->show();
        Click(Form1->RadioButtons[9]);
    }
    // Gives tests the errors recorded so far and the queue of answers to questions. The reference
    // is good only as long as this object lives.
    WindowFixture &fixture() { return fixture_; }

  private:
    WindowFixture fixture_;
};

// A new run of the program loads the library afresh: its exchange buffer,
// whose stale bytes the next prologue carries, starts zeroed.
void NewRun()
{
    // Has to run before each of two runs whose reports are compared. Bytes left by the first run
    // would otherwise travel in the second run's prologue, and the two lists of writes would
    // differ.
    std::fill(std::begin(ostrid::ReportBuffer), std::end(ostrid::ReportBuffer), std::uint8_t{0});
}

// Appends steps written "<state> <h> <min> <sec> <ms>" through the entry
// fields and Add.
void AddSteps(const QStringList &steps)
{
    // Each step must split at single blanks into exactly five parts: a state text cannot hold a
    // blank, and a doubled blank would shift the later fields. setText puts the text in directly,
    // which lets tests enter values such as "-1" or "5000".
    for (const QString &step : steps) {
        const QStringList parts = step.split(u' ');
        Form2->ComboBox2->setCurrentText(parts.at(0));
        Form2->Edit1->setText(parts.at(1));
        Form2->Edit2->setText(parts.at(2));
        Form2->Edit3->setText(parts.at(3));
        Form2->Edit4->setText(parts.at(4));
        Click(Form2->Button1);
    }
}

// The file dialogs answer as the user would: choose `path`, or cancel.
int g_dialogRuns = 0;
// The path is captured by value because the runner outlives this call: it stays installed for
// later menu actions until another one replaces it. failedSaveKeepsTheEarlierFile relies on that
// for its second save. The count restarts here, so it covers the runs since the last Choose or
// Cancel.
void Choose(const QString &path)
{
    g_dialogRuns = 0;
    ostrid::SetFileDialogRunner([path](QFileDialog &dialog) {
        ++g_dialogRuns;
        dialog.selectFile(path);
        return true;
    });
}
// Answers false without touching the dialog's selection. The count still goes up, which lets a
// test tell a dialog that was cancelled from one that never ran.
void Cancel()
{
    g_dialogRuns = 0;
    ostrid::SetFileDialogRunner([](QFileDialog &) {
        ++g_dialogRuns;
        return false;
    });
}

// The runner has to be in place before the trigger, because the dialog is run, and the file
// written, while the trigger call is still under way. Callers check the result on their next line.
void SaveAs(const QString &path)
{
    Choose(path);
    Form2->SaveShow1->trigger();
}

// Same order as SaveAs: first the answer, then the menu entry that asks for it. An open that fails
// shows up in the fixture's errors, not here.
void Open(const QString &path)
{
    Choose(path);
    Form2->OpenShow1->trigger();
}

// --- files ------------------------------------------------------------------

QByteArray Crlf(const QStringList &lines)
{
    // Every line gets its terminator, the last one too, so n lines give n CR LF pairs and an empty
    // string gives a bare pair. Latin-1 makes one byte of each character: U+00FC becomes the
    // single byte FC.
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

// Row 0 of a standard table. It serves both as file content and, joined with '|', as the expected
// first row after an open.
const QStringList kHeader{"Timing", "Relay", "h", "min", "sec", "ms"};

// A well-formed file: option lines such as "100", then the standard table
// holding the steps ("<state> <h> <min> <sec> <ms>").
QByteArray SequenceFile(const QString &options, const QStringList &steps)
{
    // The result has 4 + 6 * (steps + 2) lines: two steps give 28, none give 16. Callers cut it by
    // bytes: an option line such as "1" takes 3, so mid(9) drops the three options, and mid(12)
    // also drops a row count of one digit.
    QStringList lines;
    for (const QChar option : options)
        lines << QString(option);
    // The row count takes in the header row and the blank row at the end, hence steps + 2.
    lines << QString::number(steps.size() + 2) << kHeader;
    for (qsizetype k = 0; k < steps.size(); ++k)
        lines << QStringLiteral("t%1").arg(k + 1) << steps.at(k).split(u' ');
    // The blank trailing row is written out as six empty cells.
    for (int i = 0; i < 6; ++i)
        lines << QString();
    return Crlf(lines);
}

// Opened without text translation, so the CR LF and lone LF bytes reach the disk exactly as given.
// The file closes when the function returns, before any caller opens it through the window. A
// failed check is recorded and leaves this helper only, not the test that called it.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened yields a marker rather than nothing, so it cannot be mistaken for
// an empty file. Reading in binary keeps the line ends for the byte comparisons.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

// The table as rows of six cells joined by '|', for readable comparisons.
QStringList Rows(const std::vector<StepRow> &table)
{
    // Cells are joined as they stand, so a blank row shows as "|||||", five separators between six
    // empty texts.
    QStringList rows;
    for (const StepRow &row : table)
        rows << QStringList(row.begin(), row.end()).join(u'|');
    return rows;
}

// Takes cell lines only, with the options and the row count already cut off. The input must end in
// CR LF: the split then leaves one empty text after the last pair, and removeLast drops that
// instead of a real cell. 18 lines give 3 rows; a group of fewer than six cells is left out.
QStringList Rows(const QByteArray &cellLines)
{
    QStringList cells = QString::fromLatin1(cellLines).split(QStringLiteral("\r\n"));
    cells.removeLast();
    QStringList rows;
    for (qsizetype i = 0; i + 6 <= cells.size(); i += 6)
        rows << cells.mid(i, 6).join(u'|');
    return rows;
}

// --- the window's state -------------------------------------------------------

// Each box as C (checked, enabled), e (unchecked, enabled), d (unchecked,
// disabled) or c (checked but disabled, which must not occur).
QString Boxes()
{
    // Read in the order Repeat, Sustain, Auto Start. "Cdd" is Repeat checked with the other two
    // locked, and "eee" is nothing checked with all three free.
    QString code;
    for (int i = 0; i < 3; ++i)
        code +=
            Box(i)->isChecked() ? (Box(i)->isEnabled() ? u'C' : u'c') : (Box(i)->isEnabled() ? u'e' : u'd');
    return code;
}

// Reads the library-side options, not the boxes. Tests compare both, since a box could be checked
// without its option being set. The order is the same as in Boxes, so Sustain alone gives "010".
QString Flags()
{
    return QStringLiteral("%1%2%3")
        .arg(ostrid::RepeatOption)
        .arg(ostrid::SustainOption)
        .arg(ostrid::AutoStartOption);
}

// What the two windows show and allow, held as values so that it can be compared after the windows
// have changed or gone. The selected row is kept twice, as the form counts it and as the grid
// marks it, because the two could drift apart.
struct Snapshot {
    QString caption;
    QStringList table;
    int selected = 0;
    int shownSelection = 0; // the row the grid marks
    QString boxes;
    QString flags;
    QImage picture;
    QImage diagram;
    bool send = false;
    bool add = false;
    QString addCaption;
    bool remove = false;
    bool copy = false;

    // The values are matched to the members by position. Several neighbours share a type, so a
    // member added or moved in the struct must be moved here as well, or two of them trade places
    // without a compile error.
    static Snapshot Take()
    {
        return {Form2->windowTitle(),
                Rows(Form2->Table()),
                Form2->SelectedRow(),
                Form2->StringGrid1->selectionModel()->currentIndex().row(),
                Boxes(),
                Flags(),
                Form1->DrawingSurface(),
                Form2->Image1->pixmap().toImage(),
                Form2->Button3->isEnabled(),
                Form2->Button1->isEnabled(),
                Form2->Button1->text(),
                Form2->Button4->isEnabled(),
                Form2->Button2->isEnabled()};
    }
    Snapshot withCaption(const QString &text) const
    {
        Snapshot copy = *this;
        copy.caption = text;
        return copy;
    }
    // Compares every member, the two images pixel by pixel. A member added later is covered by the
    // comparison at once, but shows in a failure message only if toString names it too.
    friend bool operator==(const Snapshot &, const Snapshot &) = default;
};

// QCOMPARE finds this overload by the argument's type and frees the result with delete[], which is
// why it comes from qstrdup.
char *toString(const Snapshot &s)
{
    // ShownPicture looks at the live surface, not at the snapshot. The name is therefore used only
    // while the snapshot's picture is still the one on show; an older one prints as "<picture>".
    // Form1 is checked first because the windows may be gone by then.
    const bool current = Form1 != nullptr && s.picture == Form1->DrawingSurface();
    const QString picture = current ? ShownPicture() : QStringLiteral("<picture>");
    const QString text =
        QStringLiteral("caption '%1'; rows [%2]; selected %3 (shown %4); boxes %5; flags %6; picture %7; "
                       "diagram %8; send %9, add %10 '%11', delete %12, copy %13")
            .arg(s.caption, s.table.join(QStringLiteral("; ")))
            .arg(s.selected)
            .arg(s.shownSelection)
            .arg(s.boxes, s.flags, picture)
            .arg(s.diagram.isNull() ? QStringLiteral("none") : QStringLiteral("shown"))
            .arg(s.send)
            .arg(s.add)
            .arg(s.addCaption)
            .arg(s.remove)
            .arg(s.copy);
    return qstrdup(text.toLocal8Bit().constData());
}

// A sequencer with something in every part that an open could change: two
// steps with the first one selected, Sustain checked (picture 10s.png), a
// diagram, Send enabled.
void PrepareBusyWindow()
{
    // Several tests count on exactly this content: failedOpenChangesNothing expects the boxes as
    // "dCd", badTimeCellStopsAfterTheTable expects 10s.png, and failedSaveKeepsTheEarlierFile
    // expects a final file with options 010 and these two steps.
    AddSteps({"On 0 0 1 0", "Off 0 0 2 500"});
    Click(Form2->CheckBox2);
    Form2->SelectRow(1);
}

// Lowers the process's file size limit for its lifetime; a write beyond it
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    // Works in an order that can be undone at each point. If the old limit cannot be read, nothing
    // has been changed yet, restore_ stays false and ok() reports the failure.
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0)
            return;
        // The signal is ignored before the limit goes down: its default action ends the process,
        // and the test could then never see the write fail.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, which is what allows a
        // process without privileges to raise the soft one again.
        limited.rlim_cur = bytes;
        lowered_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
        // Set even when setrlimit failed, because the signal's handling has been changed by now
        // and must be put back in either case.
        restore_ = true;
    }
    // Undoes the constructor in reverse: the limit first, then the signal. The other way round
    // there would be a moment in which a write beyond the low limit ends the process.
    ~FileSizeLimit()
    {
        if (!restore_)
            return;
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit and the handler a second time, and the first of the two to go
    // would lift the limit while the other still counts on it.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    // False when the limit could not be read or lowered. A test must check it, since the save
    // would then succeed and prove nothing.
    bool ok() const { return lowered_; }

  private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
    bool lowered_ = false;
    bool restore_ = false;
};

} // namespace

// Qt Test runs the private slots in the order declared here; a slot whose name ends in _data fills
// the table of the slot it is named after, which then runs once per row. Apart from initTestCase,
// each test builds its own Sequencer, so it starts from new windows instead of relying on the test
// before it.
class SequenceFileTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void menuStructure();
    void dialogSettings();
    void dialogsAddTheSuffixAndRememberTheName();
    void saveWritesTheFile_data();
    void saveWritesTheFile();
    void roundTripInANewRun_data();
    void roundTripInANewRun();
    void openShowsOtherHeadersAndLabelsUntilTheNextEdit();
    void openSetsTheOptions_data();
    void openSetsTheOptions();
    void openFillsTheTableFromWhatTheFileHolds_data();
    void openFillsTheTableFromWhatTheFileHolds();
    void badTimeCellStopsAfterTheTable_data();
    void badTimeCellStopsAfterTheTable();
    void failedOpenChangesNothing_data();
    void failedOpenChangesNothing();
    void cancelledDialogChangesNothing_data();
    void cancelledDialogChangesNothing();
    void selectionAfterOpen_data();
    void selectionAfterOpen();
    void deleteAndCopyLeaveTheTrailingRowAfterOpen();
    void failedSaveKeepsTheEarlierFile_data();
    void failedSaveKeepsTheEarlierFile();
};

// Runs once before all other slots, and when it fails Qt Test runs none of them. A missing picture
// is then reported here, not as a string of odd picture mismatches later.
void SequenceFileTest::initTestCase()
{
    // The picture checks below tell the two mode-10 pictures apart.
    QVERIFY(!Picture(QStringLiteral("10.png")).isNull());
    QVERIFY(!Picture(QStringLiteral("10s.png")).isNull());
    // With equal pictures ShownPicture would answer "10s.png" for both, and no test could tell
    // whether Sustain had changed the main window.
    QVERIFY(Picture(QStringLiteral("10.png")) != Picture(QStringLiteral("10s.png")));
}

void SequenceFileTest::menuStructure()
{
    Sequencer window;
    QCOMPARE(Form2->menuBar()->actions().size(), 1);
    QCOMPARE(Form2->menuBar()->actions().first(), Form2->File1->menuAction());
    QCOMPARE(Form2->File1->objectName(), QStringLiteral("File1"));
    QCOMPARE(Form2->File1->title(), QStringLiteral("&File")); // Alt+F

    const QList<QAction *> entries = Form2->File1->actions();
    // Compares the action pointers in order, so an entry added, dropped or moved fails here. The
    // separator comes last, after Open.
    QCOMPARE(entries, (QList<QAction *>{Form2->SaveShow1, Form2->OpenShow1, Form2->N1}));
    QCOMPARE(Form2->SaveShow1->text(), QStringLiteral("Save Timing Sequence..."));
    QCOMPARE(Form2->OpenShow1->text(), QStringLiteral("Open Timing Sequence..."));
    QVERIFY(Form2->N1->isSeparator());
    QCOMPARE(Form2->SaveShow1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(Form2->OpenShow1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
}

void SequenceFileTest::dialogSettings()
{
    Sequencer window;
    const QStringList filters{QStringLiteral("Text file (*.txt)"), QStringLiteral("All files (*)")};
    // What both dialogs share is checked in one loop; what sets them apart follows below.
    for (QFileDialog *dialog : {Form2->SaveDialog1(), Form2->OpenDialog1()}) {
        QCOMPARE(dialog->nameFilters(), filters);
        QCOMPARE(dialog->selectedNameFilter(), filters.first());
        // The suffix is upper case although the suggested name ends in ".txt". A name typed
        // without one is therefore saved as "show.TXT", as the next test finds.
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("TXT"));
    }
    QCOMPARE(Form2->SaveDialog1()->acceptMode(), QFileDialog::AcceptSave);
    // Save asks before it replaces a file (questions_test).
    QVERIFY(!Form2->SaveDialog1()->testOption(QFileDialog::DontConfirmOverwrite));
    // selectedFiles gives full paths, so only the last part is compared. value(0) gives an empty
    // text for an empty list, where an index would be out of range.
    QCOMPARE(QFileInfo(Form2->SaveDialog1()->selectedFiles().value(0)).fileName(),
             QStringLiteral("Sequence1.txt"));

    QCOMPARE(Form2->OpenDialog1()->acceptMode(), QFileDialog::AcceptOpen);
    // Any name is accepted; a missing file is reported by the open itself.
    QCOMPARE(Form2->OpenDialog1()->fileMode(), QFileDialog::AnyFile);
    // With no file chosen the dialog may still report the folder it stands in. An entry that is a
    // folder passes, and so does an empty list.
    for (const QString &chosen : Form2->OpenDialog1()->selectedFiles())
        QVERIFY2(QFileInfo(chosen).isDir(), qPrintable(chosen)); // no file name yet

    // Each menu entry runs its own dialog.
    QFileDialog *used = nullptr;
    // Notes which dialog it was handed and cancels it, so neither entry goes on to read or write a
    // file. It refers to a local variable and is meant only for the two triggers below.
    ostrid::SetFileDialogRunner([&used](QFileDialog &dialog) {
        used = &dialog;
        return false;
    });
    Form2->SaveShow1->trigger();
    QCOMPARE(used, Form2->SaveDialog1());
    Form2->OpenShow1->trigger();
    QCOMPARE(used, Form2->OpenDialog1());
    QVERIFY(window.fixture().errors().empty());
}

void SequenceFileTest::dialogsAddTheSuffixAndRememberTheName()
{
    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AddSteps({"On 0 0 1 0"});

    // A typed name without extension gets the default one.
    SaveAs(dir.filePath(QStringLiteral("show")));
    const QString saved = dir.filePath(QStringLiteral("show.TXT"));
    // Lists the whole folder, which also shows that no file with the bare name "show" was made
    // beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("show.TXT")});
    QCOMPARE(ReadFile(saved), SequenceFile(QStringLiteral("000"), {"On 0 0 1 0"}));

    // The next save offers the same name: accepting it as offered rewrites that file.
    AddSteps({"Off 0 0 2 0"});
    // Accepts without selecting anything, so the path can only come from what the dialog itself
    // remembers.
    const auto acceptAsOffered = [](QFileDialog &) { return true; };
    ostrid::SetFileDialogRunner(acceptAsOffered);
    Form2->SaveShow1->trigger();
    QCOMPARE(ReadFile(saved), SequenceFile(QStringLiteral("000"), {"On 0 0 1 0", "Off 0 0 2 0"}));

    // The open dialog remembers its own last choice the same way.
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    WriteFile(other, SequenceFile(QStringLiteral("100"), {"On 0 0 7 0"}));
    Open(other);
    QCOMPARE(Form2->Cell(1, 4), QStringLiteral("7"));
    // Changes the table so that the second open has something to undo. Without this step the check
    // below would pass even if nothing had been read.
    AddSteps({"Off 0 0 3 0"});
    ostrid::SetFileDialogRunner(acceptAsOffered);
    Form2->OpenShow1->trigger();
    // mid(12) removes three option lines and the row count "3", 3 bytes each. The remaining 18
    // cell lines form the header, the one step and the blank row.
    QCOMPARE(Rows(Form2->Table()), Rows(SequenceFile(QStringLiteral("100"), {"On 0 0 7 0"}).mid(12)));
    // Opening other.txt has not moved the save dialog: each of the two keeps its own last name.
    QCOMPARE(QFileInfo(Form2->SaveDialog1()->selectedFiles().value(0)).fileName(),
             QStringLiteral("show.TXT"));
    QVERIFY(window.fixture().errors().empty());
}

void SequenceFileTest::saveWritesTheFile_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("option"); // box clicked before saving, -1 none
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("lines");
    // Counted by hand as a check apart from the expected bytes. For two steps with Repeat: 12
    // bytes for options and row count, 32 for the header, 20 and 23 for the steps and 12 for the
    // blank row make 99. In the row with U+00FC the total of 103 holds only if that character
    // takes one byte.
    QTest::addColumn<int>("size");

    QTest::newRow("two steps with Repeat") << QStringList{"On 0 0 1 0", "Off 0 0 2 500"} << 0
                                           << QByteArray("1\r\n0\r\n0\r\n4\r\n"
                                                         "Timing\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\n"
                                                         "t1\r\nOn\r\n0\r\n0\r\n1\r\n0\r\n"
                                                         "t2\r\nOff\r\n0\r\n0\r\n2\r\n500\r\n"
                                                         "\r\n\r\n\r\n\r\n\r\n\r\n")
                                           << 28 << 99;
    QTest::newRow("empty table") << QStringList{} << -1
                                 << QByteArray("0\r\n0\r\n0\r\n2\r\n"
                                               "Timing\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\n"
                                               "\r\n\r\n\r\n\r\n\r\n\r\n")
                                 << 16 << 56;
    // State texts travel as typed, one byte per character of the 8-bit set.
    QTest::newRow("Sustain, typed state texts")
        << QStringList{QStringLiteral("on -1 75 0 5000"), QStringLiteral("\u00FCber 0 0 0 0")} << 1
        << Crlf(QStringList{"0", "1", "0", "4"} + kHeader +
                QStringList{"t1", "on", "-1", "75", "0", "5000", "t2", QStringLiteral("\u00FCber"), "0", "0",
                            "0", "0", "", "", "", "", "", ""})
        << 28 << 103;
    QTest::newRow("Auto Start") << QStringList{"Off 1 2 3 4"} << 2
                                << Crlf(QStringList{"0", "0", "1", "3"} + kHeader +
                                        QStringList{"t1", "Off", "1", "2", "3", "4", "", "", "", "", "", ""})
                                << 22 << 77;
}

void SequenceFileTest::saveWritesTheFile()
{
    QFETCH(QStringList, steps);
    QFETCH(int, option);
    QFETCH(QByteArray, expected);
    QFETCH(int, lines);
    QFETCH(int, size);

    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AddSteps(steps);
    if (option >= 0)
        Click(Box(option));
    // Taken after the steps and the box are in place, so the comparison at the end covers the save
    // alone.
    const Snapshot before = Snapshot::Take();

    const QString path = dir.filePath(QStringLiteral("Sequence1.txt"));
    SaveAs(path);
    QCOMPARE(g_dialogRuns, 1);
    QVERIFY(window.fixture().errors().empty());

    const QByteArray bytes = ReadFile(path);
    QCOMPARE(bytes, expected);
    QCOMPARE(bytes.count("\r\n"), lines);
    QCOMPARE(bytes.size(), size);
    // No temporary is left beside the file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Sequence1.txt")});

    // Saving changes nothing in the window, the caption included.
    QCOMPARE(Snapshot::Take(), before);
}

void SequenceFileTest::roundTripInANewRun_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("picture");

    // 24 steps with the header and the blank row make 26 rows, the most a table may have. States
    // alternate and the times vary from step to step, so swapped or shifted rows would show: step
    // 5 is "On 0 2 5 50".
    QStringList full;
    for (int k = 1; k <= 24; ++k)
        full << QStringLiteral("%1 0 %2 %3 %4").arg(k % 2 ? "On" : "Off").arg(k % 3).arg(k).arg(10 * k);

    QTest::newRow("two steps with Repeat") << QStringList{"On 0 0 1 0", "Off 0 0 2 500"} << 0 << "100"
                                           << "10.png";
    // Send raises 50 ms to 100 in the cell before the save, so the file holds 100.
    QTest::newRow("Sustain, typed texts and a short step")
        << QStringList{QStringLiteral("\u00FCber 1 2 3 4"), "On 0 0 0 50", "Off 0 75 0 5000"} << 1 << "010"
        << "10s.png";
    // The only row with a full table. Auto Start keeps the ordinary picture; of the three options,
    // Sustain alone brings up 10s.png.
    QTest::newRow("Auto Start, full table") << full << 2 << "001"
                                            << "10.png";
    QTest::newRow("no option, zero step") << QStringList{"Off 0 0 0 0"} << -1 << "000"
                                          << "10.png";
}

void SequenceFileTest::roundTripInANewRun()
{
    QFETCH(QStringList, steps);
    QFETCH(int, option);
    QFETCH(QString, flags);
    QFETCH(QString, picture);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Sequence1.txt"));

    // Declared outside the block because they must outlive the first run's windows, which go away
    // at its closing brace before the second set is built.
    Snapshot saved;
    std::vector<vhid::Report> sentBefore;
    {
        NewRun();
        Sequencer first;
        vhid::Plug();
        Click(Form1->Button1);
        QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
        AddSteps(steps);
        if (option >= 0)
            Click(Box(option));
        // Queued before the press, because the question comes up while the click is still being
        // handled and must find its answer waiting.
        first.fixture().answerNext(QMessageBox::Yes); // typed relay texts go out as Off
        // Send comes before the save on purpose: it may correct a short step in the table, and the
        // file has to hold the corrected value for the second run to send the same bytes.
        Click(Form2->Button3);
        sentBefore = vhid::Writes();
        SaveAs(path);
        QVERIFY(first.fixture().errors().empty());
        saved = Snapshot::Take();
        QCOMPARE(ShownPicture(), picture);
    }
    QCOMPARE(saved.flags, flags);

    // What went to the device: the prologue and both reports of mode 10,
    // with the options in payload bytes 60 ... 62 and the mode in 63.
    QCOMPARE(sentBefore.size(), std::size_t{3});
    // Writes come in the order prologue, first report, second report, so index 2 is the one that
    // carries options and mode.
    const vhid::Report &second = sentBefore[2];
    QCOMPARE(int(second[64]), 10);
    // A report's index is one higher than the payload byte. The options lie in the reverse of the
    // file's order: Repeat at 63, Sustain at 62, Auto Start at 61. Reading them downwards gives
    // the same text as Flags.
    QCOMPARE(QStringLiteral("%1%2%3").arg(int(second[63])).arg(int(second[62])).arg(int(second[61])), flags);

    NewRun();
    Sequencer next;
    // A zero sum means that all three options start out clear, so whatever is set after the open
    // came from the file.
    QCOMPARE(ostrid::RepeatOption + ostrid::SustainOption + ostrid::AutoStartOption, 0);
    vhid::Plug();
    Click(Form1->Button1);
    Open(path);
    QVERIFY2(next.fixture().errors().empty(), qPrintable(next.fixture().lastError()));

    const Snapshot opened = Snapshot::Take();
    QCOMPARE(opened.caption, kOpenedCaption.arg(QStringLiteral("Sequence1.txt")));
    QCOMPARE(Form2->RowCount(), int(steps.size()) + 2);
    // From here on everything is compared with the first run's snapshot, not with fixed texts, so
    // values that Send corrected before the save are covered as well.
    QCOMPARE(opened.table, saved.table);
    QCOMPARE(opened.boxes, saved.boxes);
    QCOMPARE(opened.flags, flags);
    QCOMPARE(ShownPicture(), picture);
    QCOMPARE(opened.picture, saved.picture);
    QCOMPARE(opened.diagram, saved.diagram);
    QVERIFY(opened.send);

    next.fixture().answerNext(QMessageBox::Yes);
    Click(Form2->Button3);
    // Compares the complete lists: the second run must have sent the same three reports, the
    // prologue included, and nothing besides.
    QCOMPARE(vhid::Writes(), sentBefore);
}

// What the grid's heading views show: the heading row's sections, then the
// label column's, one row of texts each.
QStringList ShownHeadings()
{
    // Starts at 1 in both directions because row 0 and column 0 of the table are themselves the
    // headings; the cell where they meet is drawn in the corner. The trailing row counts too, so
    // two labelled steps give "x1|x2|" with an empty last part.
    const QHeaderView *top = Form2->StringGrid1->horizontalHeader();
    const QHeaderView *side = Form2->StringGrid1->verticalHeader();
    QStringList headings;
    QStringList labels;
    for (int column = 1; column < 6; ++column)
        headings << top->model()->headerData(column, Qt::Horizontal).toString();
    for (int row = 1; row < Form2->RowCount(); ++row)
        labels << side->model()->headerData(row, Qt::Vertical).toString();
    return {headings.join(u'|'), labels.join(u'|')};
}

// The grid's corner, the heading of the label column, as drawn.
QImage Corner()
{
    // A table view keeps its corner button as a direct child without offering access to it, so it
    // is searched for by type, under any name. A null image means it was not found, and the test
    // checks for that first.
    auto *corner = Form2->StringGrid1->findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    return corner != nullptr ? corner->grab().toImage() : QImage();
}

void SequenceFileTest::openShowsOtherHeadersAndLabelsUntilTheNextEdit()
{
    Sequencer window;
    // Kept from before any file is opened, to compare with the corner under a foreign header and
    // again once the standard header is back.
    const QImage timingCorner = Corner();
    QVERIFY(!timingCorner.isNull());
    QCOMPARE(ShownHeadings(), QStringList({"Relay|h|min|sec|ms", ""}));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("labels.txt"));
    WriteFile(path, Crlf({"0", "0", "0",  "4",   "Step", "State", "H", "M", "S", "MS", "x1", "On", "0", "0",
                          "1", "0", "x2", "Off", "0",    "0",     "2", "0", "",  "",   "",   "",   "",  ""}));
    Open(path);
    QVERIFY(window.fixture().errors().empty());
    QCOMPARE(Rows(Form2->Table()),
             (QStringList{"Step|State|H|M|S|MS", "x1|On|0|0|1|0", "x2|Off|0|0|2|0", "|||||"}));
    QCOMPARE(Form2->windowTitle(), kOpenedCaption.arg(QStringLiteral("labels.txt")));
    QCOMPARE(ShownHeadings(), QStringList({"State|H|M|S|MS", "x1|x2|"}));
    QVERIFY(Corner() != timingCorner);

    // The next Add numbers the steps again; the header stays as the file had it.
    Form2->SelectRow(3);
    AddSteps({"On 0 0 3 0"});
    // The edit takes the file's name out of the caption, since the table is no longer what the
    // file holds.
    QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer"));
    QCOMPARE(Rows(Form2->Table()), (QStringList{"Step|State|H|M|S|MS", "t1|On|0|0|1|0", "t2|Off|0|0|2|0",
                                                "t3|On|0|0|3|0", "|||||"}));

    // Until another file brings its own header.
    const QString standard = dir.filePath(QStringLiteral("standard.txt"));
    WriteFile(standard, SequenceFile(QStringLiteral("000"), {"On 0 0 1 0"}));
    Open(standard);
    QCOMPARE(Form2->Cell(0, 0), QStringLiteral("Timing"));
    QCOMPARE(Form2->Cell(0, 5), QStringLiteral("ms"));
    // A file with one step replaces the heading texts and the longer label list alike; no label of
    // the earlier table stays behind.
    QCOMPARE(ShownHeadings(), QStringList({"Relay|h|min|sec|ms", "t1|"}));
    QCOMPARE(Corner(), timingCorner);
    QVERIFY(window.fixture().errors().empty());
}

void SequenceFileTest::openSetsTheOptions_data()
{
    QTest::addColumn<QString>("optionLines"); // lines 1 to 3, comma-separated
    QTest::addColumn<int>("checkedBefore");   // box checked before the open, -1 none
    QTest::addColumn<QString>("boxes");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("picture");

    QTest::newRow("none") << "0,0,0" << -1 << "eee"
                          << "000"
                          << "10.png";
    QTest::newRow("Repeat") << "1,0,0" << -1 << "Cdd"
                            << "100"
                            << "10.png";
    QTest::newRow("Sustain") << "0,1,0" << -1 << "dCd"
                             << "010"
                             << "10s.png";
    // From here to "all three" the file sets more than one option. One alone survives: Auto Start
    // goes before Sustain, and Sustain before Repeat. So 1,1,0 gives "010", while 1,0,1 and 0,1,1
    // both give "001".
    QTest::newRow("Sustain and Repeat") << "1,1,0" << -1 << "dCd"
                                        << "010"
                                        << "10s.png";
    QTest::newRow("Auto Start") << "0,0,1" << -1 << "ddC"
                                << "001"
                                << "10.png";
    QTest::newRow("Auto Start and Repeat") << "1,0,1" << -1 << "ddC"
                                           << "001"
                                           << "10.png";
    QTest::newRow("Auto Start and Sustain") << "0,1,1" << -1 << "ddC"
                                            << "001"
                                            << "10.png";
    QTest::newRow("all three") << "1,1,1" << -1 << "ddC"
                               << "001"
                               << "10.png";
    // A value counts as set when its low 8 bits are not all zero.
    QTest::newRow("2 sets Repeat") << "2,0,0" << -1 << "Cdd"
                                   << "100"
                                   << "10.png";
    // -1 has all of its low 8 bits set, so it counts as set just as 1 does.
    QTest::newRow("-1 sets Sustain") << "0,-1,0" << -1 << "dCd"
                                     << "010"
                                     << "10s.png";
    // 256 is 100 in hexadecimal: its low 8 bits are zero, and the option stays clear although the
    // number is not zero.
    QTest::newRow("256 sets nothing") << "256,0,0" << -1 << "eee"
                                      << "000"
                                      << "10.png";
    // A leading $ marks hexadecimal, so $FF is read as 255.
    QTest::newRow("hex $FF sets Auto Start") << "0,0,$FF" << -1 << "ddC"
                                             << "001"
                                             << "10.png";
    // The result does not depend on what was checked before.
    QTest::newRow("Sustain while Repeat checked") << "0,1,0" << 0 << "dCd"
                                                  << "010"
                                                  << "10s.png";
    QTest::newRow("none while Sustain checked") << "0,0,0" << 1 << "eee"
                                                << "000"
                                                << "10.png";
    QTest::newRow("Repeat while Auto Start checked") << "1,0,0" << 2 << "Cdd"
                                                     << "100"
                                                     << "10.png";
    QTest::newRow("Sustain while Sustain checked") << "0,1,0" << 1 << "dCd"
                                                   << "010"
                                                   << "10s.png";
}

void SequenceFileTest::openSetsTheOptions()
{
    QFETCH(QString, optionLines);
    QFETCH(int, checkedBefore);
    QFETCH(QString, boxes);
    QFETCH(QString, flags);
    QFETCH(QString, picture);

    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (checkedBefore >= 0) {
        Click(Box(checkedBefore));
        // Makes sure the click took effect; otherwise the rows that start with a checked box would
        // silently test the same thing as the rows without one.
        QVERIFY(Box(checkedBefore)->isChecked());
    }
    const QString path = dir.filePath(QStringLiteral("options.txt"));
    // mid(9) cuts the three option lines off a standard file, and the row's own lines take their
    // place. The table behind them is the same in each row.
    WriteFile(path,
              Crlf(optionLines.split(u',')) + SequenceFile(QStringLiteral("000"), {"On 0 0 1 0"}).mid(9));

    Open(path);
    QVERIFY2(window.fixture().errors().empty(), qPrintable(window.fixture().lastError()));
    QCOMPARE(Boxes(), boxes);
    QCOMPARE(Flags(), flags);
    QCOMPARE(ShownPicture(), picture);
    QCOMPARE(Form2->windowTitle(), kOpenedCaption.arg(QStringLiteral("options.txt")));
    QCOMPARE(Rows(Form2->Table()), (QStringList{kHeader.join(u'|'), "t1|On|0|0|1|0", "|||||"}));

    // What Send then hands to the device.
    vhid::Plug();
    Click(Form1->Button1);
    Click(Form2->Button3);
    const std::vector<vhid::Report> sent = vhid::Writes();
    QCOMPARE(sent.size(), std::size_t{3});
    // Shows that the options reached the wire and not just the boxes. The three bytes are read
    // downwards from 63 to match the order of the flags text.
    QCOMPARE(QStringLiteral("%1%2%3").arg(int(sent[2][63])).arg(int(sent[2][62])).arg(int(sent[2][61])),
             flags);
}

void SequenceFileTest::openFillsTheTableFromWhatTheFileHolds_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("send");

    const QByteArray options = Crlf({"0", "0", "0"});
    // Twelve distinct cells, exactly two rows. A cell read from the wrong line would show up as
    // the wrong letter.
    const QByteArray twelve = Crlf({"A", "B", "C", "D", "E", "F", "a", "b", "c", "d", "e", "f"});

    // Letters or nothing in line 4 give two rows, read from lines 5 to 16;
    // anything after them is not read.
    QTest::newRow("letters in line 4") << options + Crlf({"four"}) + twelve + Crlf({"x", "y", "z"})
                                       << QStringList{"A|B|C|D|E|F", "a|b|c|d|e|f"} << false;
    QTest::newRow("empty line 4") << options + Crlf({""}) + twelve
                                  << QStringList{"A|B|C|D|E|F", "a|b|c|d|e|f"} << false;
    // Missing lines read as empty cells (a step's empty time cell is the
    // redraw's error, tested on its own below).
    QTest::newRow("file ends after the options") << options << QStringList{"|||||", "|||||"} << false;
    // The count of 2 promises twelve cells but the file holds two; the other ten come back empty.
    // With no step in the table Send stays disabled.
    QTest::newRow("file ends inside the header")
        << options + Crlf({"2", "Timing", "Relay"}) << QStringList{"Timing|Relay||||", "|||||"} << false;
    QTest::newRow("file ends inside the trailing row")
        << options + Crlf({"3"}) + Crlf(kHeader) + Crlf({"t1", "On", "0", "0", "1", "0", "x"})
        << QStringList{kHeader.join(u'|'), "t1|On|0|0|1|0", "x|||||"} << true;
    QTest::newRow("last line without CR LF")
        << options + Crlf({"3"}) + Crlf(kHeader) + Crlf({"t1", "On", "0", "0", "1"}) + "7"
        << QStringList{kHeader.join(u'|'), "t1|On|0|0|1|7", "|||||"} << true;
    // Ctrl-Z ends the file: what follows it is never read.
    QTest::newRow("Ctrl-Z inside the trailing row")
        << options + Crlf({"3"}) + Crlf(kHeader) + Crlf({"t1", "Off", "0", "0", "2", "0"}) + "q\x1ar\r\n" +
               Crlf({"s", "t", "u", "v", "w"})
        << QStringList{kHeader.join(u'|'), "t1|Off|0|0|2|0", "q|||||"} << true;
    // Cells are taken as they stand: states, labels and the trailing row too.
    QTest::newRow("texts taken unchanged")
        << options + Crlf({"3"}) + Crlf(kHeader) +
               Crlf({"step", "maybe", " 1", "$A", "0x1F", "-5", "z", "", "", "", "", "q"})
        << QStringList{kHeader.join(u'|'), "step|maybe| 1|$A|0x1F|-5", "z|||||q"} << true;
    // The largest table allowed: 24 steps, header and blank row. The empty list of expected rows
    // tells the test to work them out from the file itself.
    QTest::newRow("row count 26") << SequenceFile(QStringLiteral("000"),
                                                  QStringList(24, QStringLiteral("On 0 0 1 0")))
                                  << QStringList() << true;
}

void SequenceFileTest::openFillsTheTableFromWhatTheFileHolds()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, rows);
    QFETCH(bool, send);

    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Starts from a table with two steps and Sustain checked, so that cells or options left over
    // from before the open would be seen.
    PrepareBusyWindow();
    const QString path = dir.filePath(QStringLiteral("table.txt"));
    WriteFile(path, file);

    Open(path);
    QVERIFY2(window.fixture().errors().empty(), qPrintable(window.fixture().lastError()));
    // Everything from the first header cell on is cell lines, so cutting there removes the options
    // and the row count, however many digits the count has.
    if (rows.isEmpty()) // the whole well-formed file comes back
        rows = Rows(file.mid(file.indexOf("Timing")));
    QCOMPARE(Rows(Form2->Table()), rows);
    QCOMPARE(Form2->RowCount(), rows.size());
    // Send follows the new table: enabled when it holds at least one step, disabled when only the
    // header and the trailing row are there, whatever was possible before.
    QCOMPARE(Form2->Button3->isEnabled(), send);
    QCOMPARE(Form2->windowTitle(), kOpenedCaption.arg(QStringLiteral("table.txt")));
    QCOMPARE(Boxes(), QStringLiteral("eee"));
}

void SequenceFileTest::badTimeCellStopsAfterTheTable_data()
{
    QTest::addColumn<int>("stepsBefore");
    // The column in the table: 2 hours, 3 minutes, 4 seconds, 5 milliseconds.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cell");

    QTest::newRow("letters in hours, steps before") << 2 << 2 << "abc";
    QTest::newRow("empty minutes, steps before") << 2 << 3 << "";
    // A blank after the number is refused, whereas the row "texts taken unchanged" above opens
    // with a blank before it.
    QTest::newRow("trailing blank in seconds, empty table before") << 0 << 4 << "1 ";
    QTest::newRow("fraction in milliseconds, empty table before") << 0 << 5 << "2.5";
}

void SequenceFileTest::badTimeCellStopsAfterTheTable()
{
    QFETCH(int, stepsBefore);
    QFETCH(int, column);
    QFETCH(QString, cell);

    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both ways leave Sustain checked, so the old picture is 10s.png in each row. Only the first
    // also leaves a diagram, whose presence is checked here so that its absence after the open
    // means something.
    if (stepsBefore > 0) {
        PrepareBusyWindow();
        QVERIFY(!Form2->Image1->pixmap().isNull());
    } else {
        Click(Form2->CheckBox2);
    }
    const Snapshot before = Snapshot::Take();

    // The file sets Repeat and holds two steps, the second with the bad cell.
    QStringList second{"t2", "Off", "0", "0", "2", "0"};
    second[column] = cell;
    const QString path = dir.filePath(QStringLiteral("bad cell.txt"));
    WriteFile(path, Crlf(QStringList{"1", "0", "0", "4"} + kHeader +
                         QStringList{"t1", "On", "0", "0", "1", "0"} + second + QStringList(6, QString())));

    Open(path);
    QCOMPARE(window.fixture().errors().size(), std::size_t{1});
    // The message names the step and the cell.
    const QStringList units{"hours", "minutes", "seconds", "milliseconds"};
    // Time columns begin at 2, hence the shift: an empty cell in column 3 gives "Step 2 minutes:
    // '' is not a valid integer value."
    QCOMPARE(window.fixture().lastError(),
             QStringLiteral("Step 2 %1: ").arg(units.at(column - 2)) + kInvalid.arg(cell));

    const Snapshot after = Snapshot::Take();
    QCOMPARE(after.caption, kOpenedCaption.arg(QStringLiteral("bad cell.txt")));
    // The open stops partway. Caption and table are already the file's, the bad cell included, and
    // the diagram is gone, while Send, the boxes, the options and the picture are still those from
    // before.
    QCOMPARE(after.table, (QStringList{kHeader.join(u'|'), "t1|On|0|0|1|0", second.join(u'|'), "|||||"}));
    QVERIFY(Form2->Image1->pixmap().isNull());
    // Send is not worked out again either: in the rows that start with an empty table it stays
    // disabled although the new table holds two steps.
    QCOMPARE(after.send, before.send);
    QCOMPARE(after.boxes, before.boxes);
    QCOMPARE(after.flags, before.flags);
    QCOMPARE(after.picture, before.picture);
    QCOMPARE(ShownPicture(), QStringLiteral("10s.png"));
}

void SequenceFileTest::failedOpenChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file"); // what is put at that name
    QTest::addColumn<QString>("message");

    // A sound table that differs from the window's own. If a refused file were applied even in
    // part, the step of 9 seconds would show in the snapshot.
    const QByteArray table = SequenceFile(QStringLiteral("100"), {"Off 0 0 9 0"}).mid(9);
    QTest::newRow("yes in line 1") << "yes.txt" << Crlf({"yes", "0", "0"}) + table << kInvalid.arg("yes");
    QTest::newRow("yes in line 2") << "yes.txt" << Crlf({"1", "yes", "0"}) + table << kInvalid.arg("yes");
    QTest::newRow("yes in line 3") << "yes.txt" << Crlf({"1", "0", "yes"}) + table << kInvalid.arg("yes");
    QTest::newRow("empty option line") << "empty.txt" << Crlf({"1", "", "0"}) + table << kInvalid.arg("");
    // A line the file does not have reads as empty text, so it is refused with the same message as
    // an empty option line.
    QTest::newRow("file ends before line 3") << "short.txt" << Crlf({"1", "0"}) << kInvalid.arg("");
    QTest::newRow("empty file") << "nothing.txt" << QByteArray() << kInvalid.arg("");
    // A long word: the message quotes its first 48 characters and marks the
    // cut.
    const QByteArray word(60, 'x');
    // The word has 60 characters; 48 of them and the single character U+2026 are what the message
    // may quote.
    QTest::newRow("a long word in line 1") << "long.txt" << Crlf({word, "0", "0"}) + table
                                           << kInvalid.arg(QString::fromLatin1(word.left(48)) + u'\u2026');
    // Without CR the first line runs on to the end of the file: said as
    // lines that end in LF only, however short the file.
    const QByteArray lfOnly = "1\n0\n0\n3\nTiming\nRelay\nh\nmin\nsec\nms\nt1\nOn\n0\n0\n1\n0\n\n\n\n\n\n\n";
    QTest::newRow("LF-only line ends") << "unix.txt" << lfOnly
                                       << "\"unix.txt\" cannot be opened as a sequence: its lines end in LF "
                                          "only, where a sequence file ends "
                                          "each line with CR LF.";

    // Past the longest line a file may hold, the message says why the line
    // runs on.
    QTest::newRow("LF-only line ends past the line limit")
        << "unix.txt" << QByteArray("0\n").repeated(600)
        << "\"unix.txt\" cannot be opened as a sequence: its lines end in LF only, where a sequence file "
           "ends "
           "each line with CR LF.";

    const QString refused = QStringLiteral("\"rows.txt\" cannot be opened as a sequence: its row count is "
                                           "%1, but a sequence table has 2 to 26 rows.");
    // 1 and 27 lie just outside the allowed 2 to 26; 70 and -3 lie well outside.
    for (const char *rows : {"1", "27", "70", "-3"}) {
        QByteArray file = Crlf({"0", "0", "1", QString::fromLatin1(rows)}) + Crlf(kHeader);
        // Supplies cells enough for 70 rows, so the refusal can only come from the count and not
        // from a file that ends too soon.
        for (int i = 0; i < 70 * 6; ++i)
            file += "0\r\n";
        QTest::addRow("row count %s", rows) << "rows.txt" << file << refused.arg(QString::fromLatin1(rows));
    }
    QTest::newRow("missing file") << "missing.txt" << QByteArray()
                                  << "Cannot open file \"missing.txt\": No such file or directory.";
    // This message ends in a blank, which tells the test to compare only the beginning and to
    // leave the reason's wording open.
    QTest::newRow("folder") << "folder.txt" << QByteArray() << "Cannot open file \"folder.txt\": ";
}

void SequenceFileTest::failedOpenChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);

    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PrepareBusyWindow();
    const Snapshot before = Snapshot::Take();
    // Confirms the starting point: the plain caption, and Sustain checked with the other boxes
    // locked. The files that begin with valid options ask for Repeat, so applying them early would
    // be noticed.
    QCOMPARE(before.caption, QStringLiteral("Timing Sequencer"));
    QCOMPARE(before.boxes, QStringLiteral("dCd"));

    const QString path = dir.filePath(name);
    // Two names stand for a state instead of a content: for one a folder is made, for the other
    // nothing is created, and their empty file column is not used.
    if (name == QLatin1String("folder.txt"))
        QVERIFY(QDir(dir.path()).mkdir(name));
    else if (name != QLatin1String("missing.txt"))
        WriteFile(path, file);

    Open(path);
    QCOMPARE(window.fixture().errors().size(), std::size_t{1});
    if (message.endsWith(u' ')) { // the reason is the system's wording
        QVERIFY2(window.fixture().lastError().startsWith(message), qPrintable(window.fixture().lastError()));
        // The reason must add at least two characters to the fixed beginning, so a message that
        // gives no reason and just ends in a full stop fails.
        QVERIFY(window.fixture().lastError().size() > message.size() + 1);
    } else {
        QCOMPARE(window.fixture().lastError(), message);
    }
    // The caption names a file only once it has opened.
    QCOMPARE(Snapshot::Take(), before);
}

void SequenceFileTest::cancelledDialogChangesNothing_data()
{
    QTest::addColumn<bool>("open");
    QTest::newRow("open") << true;
    QTest::newRow("save") << false;
}

void SequenceFileTest::cancelledDialogChangesNothing()
{
    QFETCH(bool, open);

    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PrepareBusyWindow();
    // Point both dialogs into the scratch folder, then cancel them there.
    const QString earlier = dir.filePath(QStringLiteral("earlier.txt"));
    WriteFile(earlier, SequenceFile(QStringLiteral("100"), {"Off 0 0 9 0"}));
    // Both dialogs point at a file that exists and differs from the window's content. If a cancel
    // were not respected, the open would bring in its step and Repeat, and the save would
    // overwrite it.
    Form2->SaveDialog1()->selectFile(earlier);
    Form2->OpenDialog1()->selectFile(earlier);
    const Snapshot before = Snapshot::Take();

    Cancel();
    (open ? Form2->OpenShow1 : Form2->SaveShow1)->trigger();
    // Without this count the test would also pass if the menu entry did nothing at all.
    QCOMPARE(g_dialogRuns, 1);
    QVERIFY(window.fixture().errors().empty());
    QCOMPARE(Snapshot::Take(), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("earlier.txt")});
    QCOMPARE(ReadFile(earlier), SequenceFile(QStringLiteral("100"), {"Off 0 0 9 0"}));
}

void SequenceFileTest::selectionAfterOpen_data()
{
    QTest::addColumn<int>("stepsBefore");
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<int>("stepsInFile");
    // The row stays where it was unless the new table is too short; then it moves to the trailing
    // row, the lower of the old row and steps + 1. From row 4 into a file with one step: rows 0 to
    // 2 exist, so 2. From row 2 into an empty one: 1.
    QTest::addColumn<int>("selectedAfter");

    QTest::newRow("shorter table: trailing row") << 4 << 4 << 1 << 2;
    QTest::newRow("empty table: trailing row") << 3 << 2 << 0 << 1;
    QTest::newRow("row still inside") << 4 << 2 << 3 << 2;
    QTest::newRow("longer table") << 1 << 1 << 5 << 1;
    QTest::newRow("trailing row before, now a step") << 1 << 2 << 3 << 2;
}

void SequenceFileTest::selectionAfterOpen()
{
    QFETCH(int, stepsBefore);
    QFETCH(int, selectedBefore);
    QFETCH(int, stepsInFile);
    QFETCH(int, selectedAfter);

    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AddSteps(QStringList(stepsBefore, QStringLiteral("On 0 0 1 0")));
    Form2->SelectRow(selectedBefore);
    const Snapshot before = Snapshot::Take();

    const QString path = dir.filePath(QStringLiteral("steps.txt"));
    WriteFile(path,
              SequenceFile(QStringLiteral("000"), QStringList(stepsInFile, QStringLiteral("Off 0 0 2 0"))));
    Open(path);
    QVERIFY(window.fixture().errors().empty());

    QCOMPARE(Form2->RowCount(), stepsInFile + 2);
    QCOMPARE(Form2->SelectedRow(), selectedAfter);
    // The form's own number and the row the grid marks must move together.
    QCOMPARE(Form2->StringGrid1->selectionModel()->currentIndex().row(), selectedAfter);
    // No selection rules: Add/Insert, Delete and Copy keep what they had.
    QCOMPARE(Form2->Button1->isEnabled(), before.add);
    QCOMPARE(Form2->Button1->text(), before.addCaption);
    QCOMPARE(Form2->Button4->isEnabled(), before.remove);
    QCOMPARE(Form2->Button2->isEnabled(), before.copy);
    // Send is the one button worked out again from the new table; the four checks above compare
    // with the state before the open.
    QCOMPARE(Form2->Button3->isEnabled(), stepsInFile > 0);
}

void SequenceFileTest::deleteAndCopyLeaveTheTrailingRowAfterOpen()
{
    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AddSteps({"On 0 0 1 0", "Off 0 0 2 0", "On 0 0 3 0", "Off 0 0 4 0"});
    Form2->SelectRow(4);
    // A selected step enables both buttons. The open below moves the selection to the trailing row
    // but leaves them enabled, which is how they can be pressed with no step under them.
    QVERIFY(Form2->Button4->isEnabled());
    QVERIFY(Form2->Button2->isEnabled());

    const QString path = dir.filePath(QStringLiteral("one.txt"));
    WriteFile(path, SequenceFile(QStringLiteral("000"), {"Off 1 2 3 4"}));
    Open(path);
    QCOMPARE(Form2->SelectedRow(), 2); // the trailing row
    QVERIFY(Form2->Button4->isEnabled());
    QVERIFY(Form2->Button2->isEnabled());
    const QStringList opened{kHeader.join(u'|'), "t1|Off|1|2|3|4", "|||||"};

    // Copy finds no step in the trailing row: the entry fields stay.
    Form2->ComboBox2->setCurrentText(QStringLiteral("On"));
    // 9 seconds appears nowhere in the table, so a Copy that took any row would change this field.
    Form2->Edit3->setText(QStringLiteral("9"));
    Click(Form2->Button2);
    QCOMPARE(Form2->ComboBox2->currentText(), QStringLiteral("On"));
    QCOMPARE(Form2->Edit3->text(), QStringLiteral("9"));
    QCOMPARE(Rows(Form2->Table()), opened);

    // Delete removes nothing; the table still ends with its blank row.
    Click(Form2->Button4);
    QCOMPARE(Rows(Form2->Table()), opened);
    QCOMPARE(Form2->SelectedRow(), 2);
    // Unlike the open, the press on Delete works the buttons out again: with the trailing row
    // selected, Delete and Copy go off and the first button offers to add.
    QVERIFY(!Form2->Button4->isEnabled());
    QVERIFY(!Form2->Button2->isEnabled());
    QCOMPARE(Form2->Button1->text(), QStringLiteral("Add Timing>>"));
    QVERIFY(Form2->Button3->isEnabled());
    QVERIFY(window.fixture().errors().empty());

    // An append then lands after the opened step.
    AddSteps({"On 0 0 5 0"});
    QCOMPARE(Rows(Form2->Table()),
             (QStringList{kHeader.join(u'|'), "t1|Off|1|2|3|4", "t2|On|0|0|5|0", "|||||"}));
}

void SequenceFileTest::failedSaveKeepsTheEarlierFile_data()
{
    QTest::addColumn<bool>("sizeLimit"); // else the target's folder is a plain file
    QTest::addColumn<QString>("reason");
    // The reasons are the system's own texts for a write beyond the size limit and for a path that
    // leads through something that is not a folder.
    QTest::newRow("write fails midway") << true << "File too large";
    QTest::newRow("folder is a plain file") << false << "Not a directory";
}

void SequenceFileTest::failedSaveKeepsTheEarlierFile()
{
    QFETCH(bool, sizeLimit);
    QFETCH(QString, reason);

    Sequencer window;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PrepareBusyWindow();
    const Snapshot before = Snapshot::Take();

    // The earlier file differs from the window in options, steps and length, so a save that got
    // even partly through would change these bytes.
    const QByteArray earlierBytes = SequenceFile(QStringLiteral("001"), {"Off 0 0 9 0"});
    const QString earlier =
        dir.filePath(sizeLimit ? QStringLiteral("Sequence1.txt") : QStringLiteral("plain"));
    WriteFile(earlier, earlierBytes);
    // In the second case the path runs through the file "plain" as if it were a folder, so nothing
    // can be created there.
    const QString target = sizeLimit ? earlier : earlier + QStringLiteral("/Sequence1.txt");
    Choose(target);
    {
        // A limit below the new file's size stops every writer, root included.
        std::optional<FileSizeLimit> limit;
        if (sizeLimit) {
            // The new file would take 99 bytes, so a limit of 20 lets the save begin but not
            // finish. The optional ends with the block, which lifts the limit before anything
            // below is read or written.
            limit.emplace(20);
            QVERIFY(limit->ok());
        }
        Form2->SaveShow1->trigger();
    }

    QCOMPARE(g_dialogRuns, 1);
    QCOMPARE(window.fixture().errors().size(), std::size_t{1});
    // The message names the file without its folder and closes the system's reason with a full
    // stop.
    QCOMPARE(window.fixture().lastError(),
             QStringLiteral("Cannot save file \"Sequence1.txt\": %1.").arg(reason));
    QCOMPARE(ReadFile(earlier), earlierBytes);
    // Only the earlier file may be there, hidden files included, so an unfinished save leaves no
    // partial copy behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(earlier).fileName()});
    QCOMPARE(Snapshot::Take(), before);

    // With the obstacle gone the same save succeeds.
    if (sizeLimit) {
        // The runner from Choose is still installed and picks the same path again. The error count
        // staying at 1 means that this second save added none.
        Form2->SaveShow1->trigger();
        QCOMPARE(window.fixture().errors().size(), std::size_t{1});
        QCOMPARE(ReadFile(earlier), SequenceFile(QStringLiteral("010"), {"On 0 0 1 0", "Off 0 0 2 500"}));
    }
}

// Supplies main with the application object that widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(SequenceFileTest)
#include "sequence_file_test.moc"
