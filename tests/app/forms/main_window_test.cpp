// The main window driven as the user drives it: real widgets, real clicks and
// typing, the library's real code underneath, and the bytes the virtual device
// received checked against the timer program each mode must produce.
#include "ErrorReport.h"
#include "HidPort.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::testing::HiddenPicture;
using ostrid::testing::WindowFixture;

namespace {

// A field that is no integer is named: "t1 seconds: 'abc' is not ...".
QString Invalid(const char *field, const QString &text)
{
    // Both placeholders are filled in one arg() call, so a typed text that itself contains "%1" or
    // "%2" is quoted as it stands and not expanded again.
    return QStringLiteral("%1: '%2' is not a valid integer value.").arg(QLatin1String(field), text);
}

// The folder of the test executable, which does not depend on the working directory; several tests
// change that directory on purpose.
QString ProgramDir() { return QCoreApplication::applicationDirPath(); }
QString ProgramFile(const QString &name) { return QDir(ProgramDir()).filePath(name); }

// A mode picture as the program's folder holds it, in the surface's format.
QImage Picture(const QString &name)
{
    // QImage's comparison also looks at the format, so without the conversion equal pixels could
    // still compare as different. A file that cannot be read comes back as a null image.
    return QImage(ProgramFile(name), "png").convertToFormat(QImage::Format_RGB32);
}

// Puts a file with the given content into the program's folder for the
// lifetime of the object; an existing file of that name comes back afterwards.
class ScratchFile {
  public:
    // The old content has to be read before the second open, because Truncate empties the file. If
    // no file of that name can be read, original_ stays unset and the destructor removes the
    // scratch file instead of restoring one.
    ScratchFile(const QString &name, const QByteArray &content) : path_(ProgramFile(name))
    {
        QFile existing(path_);
        if (existing.open(QIODevice::ReadOnly))
            original_ = existing.readAll();
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }
    ~ScratchFile()
    {
        // Tests the optional and not its bytes: a file that existed but was empty is written back
        // empty, while one that did not exist is deleted.
        if (!original_) {
            QFile::remove(path_);
            return;
        }
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(*original_);
    }
    // A copy would restore or delete the same file a second time, at a moment nobody chose, so
    // copying is ruled out.
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

  private:
    QString path_;
    // Unset means there was nothing to save; an empty array means an empty file was there.
    std::optional<QByteArray> original_;
};

// Encodes in memory, so that ScratchFile can put the picture on disk and take it away again.
QByteArray PngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage Filled(int width, int height, QColor colour)
{
    // A QImage made from a size starts with undefined pixels; the fill gives each of them a known
    // value.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The order is the one all text lists in these tests use: t1 hours, minutes, seconds,
// milliseconds, then the same four for t2. Form1 is read at each call, so the pointers belong to
// the window of the current fixture and must not be kept beyond it.
std::array<QLineEdit *, 8> Edits()
{
    return {Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4,
            Form1->Edit5, Form1->Edit6, Form1->Edit7, Form1->Edit8};
}

QStringList Texts()
{
    QStringList texts;
    for (QLineEdit *edit : Edits())
        texts << edit->text();
    return texts;
}

// Replaces a field's whole text by typing, as the user would.
void Type(QLineEdit *edit, const QString &text)
{
    // With everything selected, the first key typed replaces the old text. An empty text has no
    // key to type, so Backspace deletes the selection instead.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

void TypeAll(const QStringList &texts)
{
    // Walks the eight fields in the order of Edits(), so texts needs at least eight entries; at()
    // does not accept an index beyond the end.
    const auto edits = Edits();
    for (std::size_t i = 0; i < edits.size(); ++i)
        Type(edits[i], texts.at(static_cast<qsizetype>(i)));
}

void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
// Modes count from 1 and the button array from 0, so mode 10 is RadioButtons[9]. A mode of 0 would
// wrap to a huge index. The click goes through the real button, so whatever the window has
// attached to it runs as it does for the user.
void ChooseMode(int mode) { Click(Form1->RadioButtons[static_cast<std::size_t>(mode - 1)]); }

QWidget *ShownMain()
{
    Form1->show();
    return Form1;
}

bool GroupShown(std::initializer_list<QWidget *> group)
{
    // isVisibleTo(Form1) asks whether a widget would show if Form1 did, so the answer does not
    // depend on the window being on screen. One hidden widget is enough to fail the group.
    for (QWidget *widget : group)
        if (!widget->isVisibleTo(Form1))
            return false;
    return true;
}

bool GroupHidden(std::initializer_list<QWidget *> group)
{
    // Not the negation of GroupShown: a group of which only a part is visible fails both. That is
    // why the tests ask for T1Hidden() and not for !T1Shown().
    for (QWidget *widget : group)
        if (widget->isVisibleTo(Form1))
            return false;
    return true;
}

bool T1Shown()
{
    // The t1 group is five labels and the first four fields; a label left behind fails the check
    // just as a field would.
    return GroupShown({Form1->Label4, Form1->Label5, Form1->Label6, Form1->Label7, Form1->Label8,
                       Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4});
}
bool T1Hidden()
{
    return GroupHidden({Form1->Label4, Form1->Label5, Form1->Label6, Form1->Label7, Form1->Label8,
                        Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4});
}
bool T2Shown()
{
    // The t2 group mirrors t1 with the next five labels and the last four fields.
    return GroupShown({Form1->Label9, Form1->Label10, Form1->Label11, Form1->Label12, Form1->Label13,
                       Form1->Edit5, Form1->Edit6, Form1->Edit7, Form1->Edit8});
}
bool T2Hidden()
{
    return GroupHidden({Form1->Label9, Form1->Label10, Form1->Label11, Form1->Label12, Form1->Label13,
                        Form1->Edit5, Form1->Edit6, Form1->Edit7, Form1->Edit8});
}

int CheckedMode()
{
    // Gives 0 when no button is checked, the mode when exactly one is, and -1 otherwise. Once it
    // is -1 it stays so, since only a value of 0 can turn into a mode.
    int checked = 0;
    for (int i = 0; i < 10; ++i)
        if (Form1->RadioButtons[static_cast<std::size_t>(i)]->isChecked())
            checked = checked == 0 ? i + 1 : -1; // -1: more than one checked
    return checked;
}

// Plugs the device in and presses Connect.
bool Connect()
{
    // The device has to be there before the click, as Connect looks for it at that moment. Success
    // needs both signs, the label and an enabled Send, so a window that updates just one of them
    // fails here.
    vhid::Plug();
    Click(Form1->Button1);
    return Form1->Label14->text() == QLatin1String("Connected") && Form1->Button2->isEnabled();
}

// What each mode writes besides its durations: the relay states of the two
// periods, and which durations report 1 carries.
struct ModeWire {
    // Goes to byte 33 of report 2; secondState follows in byte 34.
    std::uint8_t firstState;
    std::uint8_t secondState;
    // Where a flag is false, the four bytes of that duration are expected to be zero in report 1,
    // whatever the fields hold.
    bool sendsT1;
    bool sendsT2;
};
// Indexed by mode - 1, so mode 3 is kWire[2]: relay off, then on, with both durations sent. Mode
// 10 has no entry, because its program is a table of steps that sendMode10() builds by itself.
constexpr std::array<ModeWire, 9> kWire{{
    {0, 1, true, false},  // 1 on delay
    {1, 0, true, false},  // 2 off delay
    {0, 1, true, true},   // 3 one shot
    {0, 1, true, true},   // 4 repeat cycle, off first
    {1, 0, true, true},   // 5 repeat cycle, on first
    {0, 0, false, false}, // 6 toggle
    {1, 0, true, false},  // 7 start/stop
    {1, 0, true, false},  // 8 staircase
    {1, 0, true, false},  // 9 trigger at release
}};

void PutLe(vhid::Report &report, int at, std::uint32_t value)
{
    // Lowest byte first: 2000 is 0x7D0, so PutLe(report, 1, 2000) sets bytes 1 to 4 to D0 07 00
    // 00. The shift works on the value, so the result is the same on a host of either byte order.
    for (int i = 0; i < 4; ++i)
        report[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

QString Hex(const vhid::Report &report)
{
    // Used for failure messages only; the blank between bytes makes two reports easy to compare by
    // eye.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(report.data()), static_cast<qsizetype>(report.size()))
            .toHex(' '));
}

// Report 1 and report 2 of a timer program for modes 1 ... 9, report id in
// byte 0 and the payload after it.
std::array<vhid::Report, 2> ExpectedProgram(int mode, std::uint32_t t1, std::uint32_t t2)
{
    // Valid for modes 1 to 9 only; the table is not bounds-checked here, so mode 10 must not come
    // this way.
    const ModeWire &wire = kWire[static_cast<std::size_t>(mode - 1)];
    // Both reports start as zeros, and whatever is not set below is thereby expected to be zero on
    // the wire. For mode 1 with t1 = 2000, report 1 is D0 07 in bytes 1 and 2 and nothing else,
    // even if t2 holds 1000.
    vhid::Report first{};
    vhid::Report second{};
    if (wire.sendsT1)
        PutLe(first, 1, t1);
    if (wire.sendsT2)
        PutLe(first, 5, t2);
    // Payload positions in report 2: the two relay states in bytes 33 and 34, and the mode number
    // in byte 64, the last one used.
    second[33] = wire.firstState;
    second[34] = wire.secondState;
    second[64] = static_cast<std::uint8_t>(mode);
    return {first, second};
}

// The writes made since `before`: a prologue and then the two given reports.
bool ReceivedProgram(std::size_t before, const std::array<vhid::Report, 2> &expected)
{
    const auto writes = vhid::Writes();
    // The exact count also catches a report too many, such as a program sent twice, and keeps the
    // indexing below within the list.
    if (writes.size() != before + 3) {
        qWarning("expected 3 new reports, got %d", static_cast<int>(writes.size() - before));
        return false;
    }
    const vhid::Report &prologue = writes[before];
    // Only the report id and the first payload byte of the prologue are fixed here; its other
    // bytes are not compared.
    if (prologue[0] != 0 || prologue[1] != 1) {
        qWarning("prologue: %s", qPrintable(Hex(prologue)));
        return false;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        // Reports 1 and 2 are compared over their whole length and in this order, so a stray
        // non-zero byte or a swap fails.
        if (writes[before + 1 + i] != expected[i]) {
            qWarning("report %d\n  got      %s\n  expected %s", static_cast<int>(i + 1),
                     qPrintable(Hex(writes[before + 1 + i])), qPrintable(Hex(expected[i])));
            return false;
        }
    }
    return true;
}

bool SameBox(const ostrid::ErrorBox &box, const QString &text)
{
    // The text has to match in full. Tests whose text ends in words from the system or the library
    // check its beginning and its parts instead.
    if (box.text != text || box.icon != QMessageBox::Critical ||
        box.caption != QLatin1String("main_window_test")) {
        qWarning("box: caption '%s', text '%s', icon %d", qPrintable(box.caption), qPrintable(box.text),
                 static_cast<int>(box.icon));
        return false;
    }
    return true;
}

// Reads as t1 = 2 s and t2 = 1 s, hence the 2000 and 1000 ms that the rows with initial texts
// expect.
const QStringList kInitialTexts{"0", "0", "2", "0", "0", "0", "1", "0"};

} // namespace

// Each test builds its own WindowFixture and so starts from freshly created windows, with the
// recorded errors and the virtual device examined through that fixture and vhid. A slot ending in
// _data supplies the rows for the slot of the same name, and Qt Test runs that slot once per row.
// Most tests then follow one path: show the window, plug and connect, choose a mode, type, click
// Send, and compare the reports written since a count taken just before the click. Helper objects
// that replace or hide a picture undo it when their scope ends.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void startState();
    void chooseMode_data();
    void chooseMode();
    void sendEnabledStateSurvivesMode10_data();
    void sendEnabledStateSurvivesMode10();
    void checkedModeAgainRunsNothing();
    void sequencerBuiltOnFirstUse();
    void connectButton();
    void timerThatWillNotOpenIsToldWithItsReason_data();
    void timerThatWillNotOpenIsToldWithItsReason();
    void send_data();
    void send();
    void sendFailure_data();
    void sendFailure();
    void sendNotSent_data();
    void sendNotSent();
    void sendMode10_data();
    void sendMode10();
    void missingPicture();
    void unreadablePicture_data();
    void unreadablePicture();
    void pictureSizes_data();
    void pictureSizes();
    void pictureFailsAtCreation();
    void closingClosesDevice();
};

void MainWindowTest::startState()
{
    WindowFixture fixture;
    // Checked before anything is shown or clicked, so a box found here can only come from creating
    // the windows.
    QVERIFY(fixture.errors().empty());
    ShownMain();

    QCOMPARE(Form1->windowTitle(), QStringLiteral("Ostrid USB Controlled Timer v1.01"));
    QCOMPARE(Form1->frameGeometry(), QRect(10, 22, 570, 479));
    QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(Form1->DrawingSurface(), Picture("1.png"));
    QCOMPARE(CheckedMode(), 1);
    QCOMPARE(ostrid::TimerMode, 1);
    QCOMPARE(Texts(), kInitialTexts);
    QVERIFY(T1Shown());
    QVERIFY(T2Hidden());
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Not connected"));
    QVERIFY(Form1->Label14->font().bold());
    QVERIFY(!Form1->Button2->isEnabled());
    QVERIFY(Form1->Button2->isVisibleTo(Form1));
    QVERIFY(Form1->Button1->isEnabled());
    QVERIFY(Form2 != nullptr);
    QVERIFY(!Form2->isVisible());

    // Places and captions of the controls the user works with.
    QCOMPARE(Form1->Button1->geometry(), QRect(4, 12, 93, 25));
    QCOMPARE(Form1->Button1->text(), QStringLiteral("Connect"));
    QCOMPARE(Form1->Button2->geometry(), QRect(4, 72, 93, 41));
    QCOMPARE(Form1->Button2->text(), QStringLiteral("Send"));
    QCOMPARE(Form1->Label14->pos(), QPoint(7, 48));
    QCOMPARE(Form1->RadioGroup1->geometry(), QRect(108, 12, 441, 233));
    QCOMPARE(Form1->RadioGroup1->title(), QStringLiteral("Timer Mode"));
    QCOMPARE(Form1->Image1->geometry(), QRect(108, 296, 440, 142));
    QCOMPARE(Form1->Edit1->geometry(), QRect(124, 268, 41, 21));
    QCOMPARE(Form1->Edit4->geometry(), QRect(256, 268, 41, 21));
    QCOMPARE(Form1->Edit5->geometry(), QRect(368, 268, 41, 21));
    QCOMPARE(Form1->Edit8->geometry(), QRect(500, 268, 41, 21));
    QCOMPARE(Form1->Label4->pos(), QPoint(104, 268));
    QCOMPARE(Form1->Label4->text(), QStringLiteral("t1"));
    QCOMPARE(Form1->Label9->pos(), QPoint(348, 268));
    QCOMPARE(Form1->Label9->text(), QStringLiteral("t2"));
    QCOMPARE(Form1->Label8->text(), QStringLiteral("ms"));
    QCOMPARE(Form1->Label1->text(), QStringLiteral("Start"));
    QCOMPARE(Form1->Label2->text(), QStringLiteral("Reset"));
    QCOMPARE(Form1->Label3->text(), QStringLiteral("Relay"));
    QCOMPARE(Form1->Label3->pos(), QPoint(36, 400));

    // A disabled Send ignores the click: nothing converts or floors the
    // all-zero t1, so no "100" appears.
    Type(Form1->Edit3, QStringLiteral("0"));
    Click(Form1->Button2);
    QCOMPARE(Form1->Edit4->text(), QStringLiteral("0"));
    QVERIFY(fixture.errors().empty());
}

void MainWindowTest::chooseMode_data()
{
    // The column names must match the QFETCH names in chooseMode(), types included, or the fetch
    // fails at run time.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("t1Shown");
    QTest::addColumn<bool>("t2Shown");

    // Each mode is reached from one whose groups, sequencer and Send differ,
    // so every item of the table is seen to change.
    QTest::newRow("1") << 10 << 1 << "1: On Delay - relay turns on after delay t1" << 28 << 353 << true
                       << false;
    QTest::newRow("2") << 10 << 2 << "2: Off Delay - relay turns off after delay t1" << 48 << 409 << true
                       << false;
    QTest::newRow("3") << 10 << 3 << "3: One Shot - a single pulse of length t2, after delay t1" << 68 << 401
                       << true << true;
    QTest::newRow("4") << 10 << 4 << "4: Repeat Cycle - after delay t1, relay turns on for t2 ; then repeats"
                       << 88 << 413 << true << true;
    QTest::newRow("5") << 10 << 5 << "5: Repeat Cycle - relay turns on for time t1, off for t2; then repeats"
                       << 108 << 405 << true << true;
    // Modes 6 and 10 show neither group, so they start from mode 3, which shows both. Starting
    // mode 6 from 10 would find the groups hidden already and prove nothing.
    QTest::newRow("6") << 3 << 6 << "6: Toggle Mode" << 128 << 177 << false << false;
    QTest::newRow("7") << 10 << 7 << "7: Start/Stop timer" << 148 << 153 << true << false;
    QTest::newRow("8") << 10 << 8 << "8: Staircase timer" << 168 << 137 << true << false;
    QTest::newRow("9") << 10 << 9 << "9: Trigger-at-release timer" << 188 << 193 << true << false;
    QTest::newRow("10") << 3 << 10 << "10: Programmable timing sequence" << 208 << 265 << false << false;
}

void MainWindowTest::chooseMode()
{
    QFETCH(int, from);
    QFETCH(int, mode);
    QFETCH(QString, caption);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(bool, t1Shown);
    QFETCH(bool, t2Shown);

    WindowFixture fixture;
    ShownMain();
    QAbstractButton *button = Form1->RadioButtons[static_cast<std::size_t>(mode - 1)];
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->geometry(), QRect(124, top, width, 17));

    ChooseMode(from);
    QCOMPARE(ostrid::TimerMode, from);
    // Makes sure the surface does not already hold the wanted picture; otherwise the comparison
    // after the click would pass even if nothing were drawn.
    QVERIFY(Form1->DrawingSurface() != Picture(ostrid::ModePicture(mode)));
    // The pictures are found beside the program from any working directory.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));

    ChooseMode(mode);

    QVERIFY(fixture.errors().empty());
    QCOMPARE(ostrid::TimerMode, mode);
    QCOMPARE(CheckedMode(), mode);
    QCOMPARE(Form1->DrawingSurface(), Picture(QStringLiteral("%1.png").arg(mode)));
    // Found by their place, with the working folder left where it was.
    QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(),
             QFileInfo(QDir::tempPath()).canonicalFilePath());
    // Where a group is not meant to show, the whole of it must be hidden, so a leftover label or
    // field is noticed.
    QVERIFY(t1Shown ? T1Shown() : T1Hidden());
    QVERIFY(t2Shown ? T2Shown() : T2Hidden());
    // The sequencer window and the Send button are exchanged for one another: mode 10 shows the
    // first and hides the second, and the other modes do the reverse.
    QCOMPARE(Form2->isVisible(), mode == 10);
    QCOMPARE(Form1->Button2->isVisibleTo(Form1), mode != 10);
    // Hiding a group keeps what it holds.
    QCOMPARE(Texts(), kInitialTexts);
}

void MainWindowTest::sendEnabledStateSurvivesMode10_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected") << true;
    QTest::newRow("not connected") << false;
}

void MainWindowTest::sendEnabledStateSurvivesMode10()
{
    QFETCH(bool, connected);
    WindowFixture fixture;
    ShownMain();
    if (connected)
        QVERIFY(Connect());

    ChooseMode(10);
    QVERIFY(!Form1->Button2->isVisibleTo(Form1));
    QVERIFY(Form2->isVisible());
    // Hidden and disabled are separate states of a widget. Mode 10 may only hide the button, so
    // isEnabled() must still tell whether the timer is connected.
    QCOMPARE(Form1->Button2->isEnabled(), connected);

    // Mode 4 uses both durations, so coming back has to restore both groups as well as the button.
    ChooseMode(4);
    QVERIFY(Form1->Button2->isVisibleTo(Form1));
    QCOMPARE(Form1->Button2->isEnabled(), connected);
    QVERIFY(!Form2->isVisible());
    QVERIFY(T1Shown());
    QVERIFY(T2Shown());
    QCOMPARE(Form1->DrawingSurface(), Picture("4.png"));
}

void MainWindowTest::checkedModeAgainRunsNothing()
{
    WindowFixture fixture;
    ShownMain();
    {
        // Mode 1 is checked at start; were its handler to run, the missing
        // picture would raise an error box.
        HiddenPicture hidden(QStringLiteral("1.png"));
        ChooseMode(1);
        QVERIFY(fixture.errors().empty());
        QCOMPARE(ostrid::TimerMode, 1);
    }

    ChooseMode(10);
    // Leaves a picture on the surface that choosing mode 10 does not draw. If the click below ran
    // the handler again, 10.png would replace it and the comparison would fail.
    ostrid::Guarded([] { Form1->draw(QStringLiteral("10s.png")); });
    ChooseMode(10);
    QCOMPARE(Form1->DrawingSurface(), Picture("10s.png"));
    QVERIFY(Form2->isVisible());

    // Another mode and back draws the mode's own picture again.
    ChooseMode(4);
    ChooseMode(10);
    QCOMPARE(Form1->DrawingSurface(), Picture("10.png"));
    QVERIFY(fixture.errors().empty());
}

// Start-up leaves the sequencer window unbuilt; mode 10 builds it, hidden
// until then and prepared by its creation handler, and later choices of mode
// 10 show that same window again.
void MainWindowTest::sequencerBuiltOnFirstUse()
{
    WindowFixture fixture;
    ShownMain();
    // Has to be asked before anything uses the window through Form2, because this is the claim
    // under test: start-up alone has not built it.
    QVERIFY(!Form2.Built());
    // Goes through all the modes between the first and the last, so that none of them builds the
    // sequencer by the way.
    for (int mode = 2; mode <= 9; ++mode)
        ChooseMode(mode);
    QVERIFY(!Form2.Built());

    ChooseMode(10);
    QVERIFY(Form2.Built());
    // The plain pointer is kept so that the later comparison is of addresses: a second window
    // built for the second choice of mode 10 would differ from it.
    ostrid::TForm2 *built = Form2;
    QVERIFY(built->isVisible());
    // These cell texts stand for the preparation done at creation; a window that was built but not
    // filled in would fail here.
    QCOMPARE(built->Cell(0, 0), QStringLiteral("Timing"));
    QCOMPARE(built->Cell(0, 5), QStringLiteral("ms"));

    ChooseMode(1);
    QVERIFY(!built->isVisible());
    ChooseMode(10);
    QCOMPARE(static_cast<ostrid::TForm2 *>(Form2), built);
    QVERIFY(built->isVisible());
    QVERIFY(fixture.errors().empty());
}

void MainWindowTest::connectButton()
{
    WindowFixture fixture;
    ShownMain();

    // Nothing is plugged in yet, so this is the case of no timer at all, which has to leave Send
    // disabled and raise no box.
    Click(Form1->Button1);
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Not found"));
    QVERIFY(!Form1->Button2->isEnabled());

    vhid::Plug();
    Click(Form1->Button1);
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QVERIFY(Form1->Button2->isEnabled());
    // One connection holds two handles, as the window opens the timer for writing and for reading.
    QCOMPARE(vhid::OpenHandleCount(), 2);
    // The label takes the size of its new text.
    QCOMPARE(Form1->Label14->size(), Form1->Label14->sizeHint());
    QCOMPARE(Form1->Label14->pos(), QPoint(7, 48));

    // The display does not follow the device away on its own.
    vhid::Unplug();
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QVERIFY(Form1->Button2->isEnabled());

    // A new Connect with the timer gone must give up the old connection too: both handles from
    // before are closed, which the count of 0 shows.
    Click(Form1->Button1);
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Not found"));
    QVERIFY(!Form1->Button2->isEnabled());
    QCOMPARE(vhid::OpenHandleCount(), 0);
    QVERIFY(fixture.errors().empty());
    // Connecting and searching by themselves write nothing to the timer.
    QVERIFY(vhid::Writes().empty());
}

// A timer that is plugged in but will not open is never "Not found": the box
// says it is there and why it would not open, and for permission the udev
// remedy as ostridctl gives it.
void MainWindowTest::timerThatWillNotOpenIsToldWithItsReason_data()
{
    QTest::addColumn<int>("problem"); // ostrid::hid::OpenProblem
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("lead");
    QTest::addColumn<QStringList>("remedy");
    // The problem travels as an int and is cast back in the test. Each remedy entry is a piece
    // that must occur somewhere in the box text, in no fixed order.
    QTest::newRow("permission") << int(ostrid::hid::OpenProblem::NoPermission)
                                << QStringLiteral("Permission denied")
                                << QStringLiteral("The timer is plugged in, but this user may not open it.")
                                << QStringList{QStringLiteral("The udev rule 70-ostrid-timer.rules"),
                                               QStringLiteral("/etc/udev/rules.d"),
                                               QStringLiteral("    sudo udevadm control --reload-rules\n"),
                                               QStringLiteral("    sudo udevadm trigger\n"),
                                               QStringLiteral("unplug the timer and plug it in again.")};
    // The empty remedy is meaningful: for this row the test requires that the box does not mention
    // udev, as a changed permission would not help against a device in use.
    QTest::newRow("held") << int(ostrid::hid::OpenProblem::Busy) << QStringLiteral("Device or resource busy")
                          << QStringLiteral("The timer is plugged in, but it would not open.")
                          << QStringList{};
}

void MainWindowTest::timerThatWillNotOpenIsToldWithItsReason()
{
    QFETCH(int, problem);
    QFETCH(QString, reason);
    QFETCH(QString, lead);
    QFETCH(QStringList, remedy);

    WindowFixture fixture;
    ShownMain();
    vhid::Plug();
    // Arranged before the click, since the opening happens inside Connect. Only the opening for
    // writing is made to fail.
    vhid::FailOpen(0, ostrid::hid::Access::Write, static_cast<ostrid::hid::OpenProblem>(problem),
                   reason.toStdString());

    Click(Form1->Button1);

    QCOMPARE(Form1->Label14->text(), QStringLiteral("Not connected"));
    QVERIFY(!Form1->Button2->isEnabled());
    QCOMPARE(fixture.errors().size(), std::size_t{1});
    const QString text = fixture.lastError();
    // The fixed beginning of the box: the lead, the general sentence, then the device path and the
    // reason on one line. It is compared as a prefix because the remedy, where there is one, comes
    // after it.
    const QString found = lead +
                          QStringLiteral("\nThe timer was found but cannot be opened for writing and "
                                         "reading:\n") +
                          QString::fromStdString(vhid::DevicePath()) + QStringLiteral(": ") + reason;
    QVERIFY2(text.startsWith(found), qPrintable(text));
    for (const QString &line : remedy)
        QVERIFY2(text.contains(line), qPrintable(line));
    if (remedy.isEmpty())
        QVERIFY2(!text.contains(QStringLiteral("udev")), qPrintable(text));
    // An attempt that failed must not leave a handle open behind it.
    QCOMPARE(vhid::OpenHandleCount(), 0);

    // Once it opens, Connect connects.
    vhid::Reset();
    vhid::Plug();
    Click(Form1->Button1);
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
}

void MainWindowTest::send_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("texts");
    // t1 and t2 are the totals in milliseconds after the floor has been applied. Where the mode
    // does not send one, its value here has no effect, because ExpectedProgram() leaves those
    // bytes zero.
    QTest::addColumn<uint>("t1");
    QTest::addColumn<uint>("t2");
    QTest::addColumn<QStringList>("textsAfter");

    // The same texts for modes 1 to 9, so the rows differ only in what the mode itself puts into
    // the reports.
    for (int mode = 1; mode <= 9; ++mode)
        QTest::addRow("mode %d, initial texts", mode)
            << mode << kInitialTexts << 2000u << 1000u << kInitialTexts;

    const auto row = [](const char *name, int mode, const QStringList &texts, uint t1, uint t2,
                        const QStringList &after) {
        QTest::newRow(name) << mode << texts << t1 << t2 << after;
    };
    const QStringList oneShot{"0", "0", "2", "0", "0", "0", "0", "500"};
    row("mode 3, 2 s and 500 ms", 3, oneShot, 2000u, 500u, oneShot);
    // Eight different values show a mix-up of fields: 1 h 2 min 3 s 4 ms is 3600000 + 120000 +
    // 3000 + 4 = 3723004, and 5 h 6 min 7 s 8 ms is 18367008.
    const QStringList all{"1", "2", "3", "4", "5", "6", "7", "8"};
    row("mode 4, every field", 4, all, 3723004u, 18367008u, all);
    // Three ways of writing hex are accepted, "$", "0x" and "X". Here t1 is 5 s and $10 = 16 ms,
    // so 5016, and t2 is 1 min and X0f = 15 ms, so 60015.
    const QStringList hexAndBlank{"0", "0", " 5", "$10", "0", "0x1", "0", "X0f"};
    row("mode 5, hex and leading blank", 5, hexAndBlank, 5016u, 60015u, hexAndBlank);

    // Floors: below 100 becomes 100 and only the ms field is rewritten.
    row("t1 all zero", 1, {"0", "0", "0", "0", "0", "0", "1", "0"}, 100u, 1000u,
        {"0", "0", "0", "100", "0", "0", "1", "0"});
    // The last value below the floor; the next row has the first one that is left alone.
    row("t1 99 ms", 2, {"0", "0", "0", "99", "0", "0", "1", "0"}, 100u, 1000u,
        {"0", "0", "0", "100", "0", "0", "1", "0"});
    // The leading zero does not mean octal: "0100" is read as 100, which needs no floor, and so
    // the text keeps its zero. Read as octal it would be 64, and the field would be rewritten to
    // "100".
    row("t1 100 ms stays, no write-back", 7, {"0", "0", "0", "0100", "0", "0", "1", "0"}, 100u, 1000u,
        {"0", "0", "0", "0100", "0", "0", "1", "0"});
    // The floor applies to the total and not to the single field: 1000 - 950 = 50 is below 100,
    // although the seconds alone are above it.
    row("t1 1 s and -950 ms", 8, {"0", "0", "1", "-950", "0", "0", "1", "0"}, 100u, 1000u,
        {"0", "0", "1", "100", "0", "0", "1", "0"});
    // Negative cells are fine where the total is not; the longest total
    // goes out whole.
    row("t1 1 h and -59 min", 1, {"1", "-59", "0", "0", "0", "0", "1", "0"}, 60000u, 1000u,
        {"1", "-59", "0", "0", "0", "0", "1", "0"});
    // 1193 h, 2 min, 47 s and 295 ms add up to 4294967295, the largest value of an unsigned 32-bit
    // number. The next millisecond is refused, as sendFailure_data() shows.
    row("t1 the longest", 1, {"1193", "2", "47", "295", "0", "0", "1", "0"}, 4294967295u, 1000u,
        {"1193", "2", "47", "295", "0", "0", "1", "0"});
    // A group the mode does not send is not refused for its total.
    row("hidden t2 of -1 h in mode 1", 1, {"0", "0", "2", "0", "-1", "0", "0", "0"}, 2000u, 0u,
        {"0", "0", "2", "0", "-1", "0", "0", "0"});
    // Each duration has its own floor: t1 stays at 2000 while t2 is raised and its own ms field
    // rewritten.
    row("t2 all zero in mode 3", 3, {"0", "0", "2", "0", "0", "0", "0", "0"}, 2000u, 100u,
        {"0", "0", "2", "0", "0", "0", "0", "100"});
    // Hidden groups are still converted and floored.
    row("hidden t2 floored in mode 1", 1, {"0", "0", "2", "0", "0", "0", "0", "5"}, 2000u, 100u,
        {"0", "0", "2", "0", "0", "0", "0", "100"});
    // Mode 6 sends neither duration, so the floor shows in the field only and the reports carry no
    // trace of it.
    row("hidden t1 floored in mode 6", 6, {"0", "0", "0", "0", "0", "0", "1", "0"}, 100u, 1000u,
        {"0", "0", "0", "100", "0", "0", "1", "0"});
}

void MainWindowTest::send()
{
    QFETCH(int, mode);
    QFETCH(QStringList, texts);
    QFETCH(uint, t1);
    QFETCH(uint, t2);
    QFETCH(QStringList, textsAfter);

    WindowFixture fixture;
    ShownMain();
    QVERIFY(Connect());
    ChooseMode(3); // every field shown for typing
    TypeAll(texts);
    // Confirms that the fields took the typed characters unchanged, blanks and signs included, so
    // a later difference comes from Send and not from typing.
    QCOMPARE(Texts(), texts);
    ChooseMode(mode);
    // Taken right before the click, so that only what this Send writes is counted.
    const std::size_t before = vhid::Writes().size();

    Click(Form1->Button2);

    QVERIFY(fixture.errors().empty());
    QVERIFY(ReceivedProgram(before, ExpectedProgram(mode, t1, t2)));
    // The fields are compared as text and not as numbers, because the rule is about which of them
    // Send rewrites.
    QCOMPARE(Texts(), textsAfter);
}

void MainWindowTest::sendFailure_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("textsAfter");

    const auto row = [](const char *name, int mode, const QStringList &texts, const QString &message,
                        const QStringList &after) {
        QTest::newRow(name) << mode << texts << message << after;
    };
    // t1 is complete, its "100" written back, before t2 is read.
    row("t1 floored before empty t2 ms", 3, {"0", "0", "0", "0", "0", "0", "1", ""},
        Invalid("t2 milliseconds", ""), {"0", "0", "0", "100", "0", "0", "1", ""});
    // A field that is not shown can still stop a Send: all eight are converted whatever the mode
    // uses. The total of an unused group is treated more leniently, as the row with a hidden t2 of
    // -1 h in send_data() shows.
    row("hidden t2 in mode 1", 1, {"0", "0", "2", "0", "0", "0", "abc", "0"}, Invalid("t2 seconds", "abc"),
        {"0", "0", "2", "0", "0", "0", "abc", "0"});
    row("hidden t1 in mode 6", 6, {"1h", "0", "2", "0", "0", "0", "1", "0"}, Invalid("t1 hours", "1h"),
        {"1h", "0", "2", "0", "0", "0", "1", "0"});
    // Hours and milliseconds are both wrong, and only one can be named in the box. That it is the
    // milliseconds fixes the order in which the fields are read.
    row("ms read before hours", 2, {"hours", "0", "2", "millis", "0", "0", "1", "0"},
        Invalid("t1 milliseconds", "millis"), {"hours", "0", "2", "millis", "0", "0", "1", "0"});
    // A blank after the number is refused, whereas one before it is accepted in send_data().
    row("trailing blank", 4, {"0", "0", "5 ", "0", "0", "0", "1", "0"}, Invalid("t1 seconds", "5 "),
        {"0", "0", "5 ", "0", "0", "0", "1", "0"});
    // $100000000 is 2 to the power of 32, one more than 32 bits hold, so the field itself fails
    // before any total is formed.
    row("beyond 32 bits", 5, {"0", "0", "2", "0", "0", "0", "1", "$100000000"},
        Invalid("t2 milliseconds", "$100000000"), {"0", "0", "2", "0", "0", "0", "1", "$100000000"});
    // Totals the timer's 32 bits cannot hold are refused, named, instead of
    // going out wrapped (-1 h as about 1192 h, 2000 h as about 807 h).
    const QString longest =
        QStringLiteral("more than the longest time the timer takes, 1193 h 2 min 47 s 295 ms.");
    row("t1 hours -1", 1, {"-1", "0", "0", "0", "0", "0", "1", "0"},
        QStringLiteral("t1 (-1 h, 0 min, 0 s, 0 ms) comes to -3600000 ms, below zero."),
        {"-1", "0", "0", "0", "0", "0", "1", "0"});
    // The floor is not a remedy for negative totals: 0 to 99 ms become 100, but -1 ms is refused
    // and the field stays as typed.
    row("t1 -1 ms", 9, {"0", "0", "0", "-1", "0", "0", "1", "0"},
        QStringLiteral("t1 (0 h, 0 min, 0 s, -1 ms) comes to -1 ms, below zero."),
        {"0", "0", "0", "-1", "0", "0", "1", "0"});
    row("t1 hours 2000", 2, {"2000", "0", "0", "0", "0", "0", "1", "0"},
        QStringLiteral("t1 (2000 h, 0 min, 0 s, 0 ms) comes to 7200000000 ms, ") + longest,
        {"2000", "0", "0", "0", "0", "0", "1", "0"});
    // One millisecond more than the longest row in send_data(): 4294967296 needs a 33rd bit. The
    // sum therefore has to be formed in a wider type, or it would wrap to 0 and be floored instead
    // of refused.
    row("t1 one ms past the longest", 1, {"1193", "2", "47", "296", "0", "0", "1", "0"},
        QStringLiteral("t1 (1193 h, 2 min, 47 s, 296 ms) comes to 4294967296 ms, ") + longest,
        {"1193", "2", "47", "296", "0", "0", "1", "0"});
    // t1 is complete, floored, before t2 is refused.
    row("t2 minutes beyond in mode 4", 4, {"0", "0", "0", "5", "0", "71583", "0", "0"},
        QStringLiteral("t2 (0 h, 71583 min, 0 s, 0 ms) comes to 4294980000 ms, ") + longest,
        {"0", "0", "0", "100", "0", "71583", "0", "0"});
}

void MainWindowTest::sendFailure()
{
    QFETCH(int, mode);
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    QFETCH(QStringList, textsAfter);

    WindowFixture fixture;
    ShownMain();
    QVERIFY(Connect());
    ChooseMode(3);
    TypeAll(texts);
    ChooseMode(mode);
    const std::size_t before = vhid::Writes().size();

    Click(Form1->Button2);

    // Exactly one box: the first problem ends the Send, and the user is not told twice.
    QCOMPARE(fixture.errors().size(), std::size_t{1});
    QVERIFY(SameBox(fixture.errors().front(), message));
    // Not even the prologue goes out, so the fields have to be converted and checked before the
    // first write.
    QCOMPARE(vhid::Writes().size(), before);
    QCOMPARE(Texts(), textsAfter);
    QCOMPARE(ostrid::TimerMode, mode);
    // A mistake in the fields says nothing about the timer, so the connection stays up and Send
    // can simply be repeated.
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
}

// A Send that could not go out, or not whole, is told. One the timer refused
// (busy, or its lock failed) sent nothing and keeps the connection: the next
// Send goes out. One whose connection failed leaves the window disconnected.
void MainWindowTest::sendNotSent_data()
{
    QTest::addColumn<int>("arrange"); // 0 busy, 1 the lock fails, 2 report 1 fails
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("writes");
    QTest::newRow("busy") << 0
                          << QStringLiteral("The timer is busy: other programs kept it for longer than 3 s. "
                                            "Nothing was sent; Send again when they are done.")
                          << QStringLiteral("Connected") << 0;
    // The library's words follow, with the system's reason in them.
    QTest::newRow("lock refused") << 1 << QStringLiteral("The timer could not be reserved for this program: ")
                                  << QStringLiteral("Connected") << 0;
    // The prologue is the first write and succeeds; the second one, report 1, fails. That leaves
    // one recorded write and a timer that may hold half a program, which is why the window drops
    // the connection.
    QTest::newRow("connection failed")
        << 2
        << QStringLiteral("The connection to the timer failed while sending, and "
                          "was closed; the timer may not have the whole program. "
                          "Press Connect and Send again.")
        << QStringLiteral("Not connected") << 1;
}

void MainWindowTest::sendNotSent()
{
    QFETCH(int, arrange);
    QFETCH(QString, message);
    QFETCH(QString, status);
    QFETCH(int, writes);

    WindowFixture fixture;
    ShownMain();
    QVERIFY(Connect());
    ChooseMode(3);
    TypeAll({"0", "0", "2", "0", "0", "0", "1", "0"});
    // Counted after connecting and before any trouble is arranged, so the expected numbers below
    // are those of the two clicks alone.
    const std::size_t before = vhid::Writes().size();
    if (arrange == 0)
        vhid::HoldLockElsewhere(true);
    else if (arrange == 1)
        vhid::FailLock(ENOLCK);
    else
        vhid::FailWrite(2);

    Click(Form1->Button2);

    QCOMPARE(fixture.errors().size(), std::size_t{1});
    // The text for a failed lock includes the system's words for the error, which vary with the
    // platform and locale. So its start, the strerror() text and the assurance that nothing was
    // sent are checked one by one.
    if (arrange == 1) {
        const QString text = fixture.errors().front().text;
        QVERIFY2(text.startsWith(message), qPrintable(text));
        QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(ENOLCK))), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("nothing was sent")), qPrintable(text));
    } else {
        QVERIFY(SameBox(fixture.errors().front(), message));
    }
    QCOMPARE(Form1->Label14->text(), status);
    QCOMPARE(vhid::Writes().size(), before + static_cast<std::size_t>(writes));

    // Refused, still connected: the next Send goes out without Connect.
    vhid::HoldLockElsewhere(false);
    vhid::FailLock(0);
    Click(Form1->Button2);
    // A whole program is three writes, the prologue and two reports. Busy therefore ends at before
    // + 0 + 3, while the failed connection ends at before + 1 + 0, as a click without a connection
    // sends nothing.
    const std::size_t sent = status == QLatin1String("Connected") ? 3 : 0;
    QCOMPARE(vhid::Writes().size(), before + static_cast<std::size_t>(writes) + sent);
}

void MainWindowTest::sendMode10_data()
{
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("sustain");
    QTest::addColumn<int>("autoStart");
    // Each row sets exactly one of the three options, so two of them exchanged in the report would
    // show up as a 1 in the wrong byte.
    QTest::newRow("repeat") << 1 << 0 << 0;
    QTest::newRow("sustain") << 0 << 1 << 0;
    QTest::newRow("auto start") << 0 << 0 << 1;
}

void MainWindowTest::sendMode10()
{
    QFETCH(int, repeat);
    QFETCH(int, sustain);
    QFETCH(int, autoStart);

    WindowFixture fixture;
    ShownMain();
    QVERIFY(Connect());
    ChooseMode(10);
    // Each step gets a value of its own with bytes that tell their place: step 0 is 0x01030201,
    // step 1 is 0x02030201. A shifted, repeated or byte-swapped entry would not match.
    for (std::size_t i = 0; i < ostrid::SequenceDurations.size(); ++i)
        ostrid::SequenceDurations[i] = 0x01000000u * static_cast<std::uint32_t>(i + 1) + 0x00030201u;
    // A 1 in every third place, starting with step 0, makes a shift of the states by one or two
    // places visible.
    for (std::size_t i = 0; i < ostrid::SequenceStates.size(); ++i)
        ostrid::SequenceStates[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 1 : 0);
    // Entries beyond the 24 steps never reach it: the table holds no more.
    for (std::size_t i = 24; i < 32; ++i)
        ostrid::SequenceStates[i] = 0xEE;
    ostrid::RepeatOption = repeat;
    ostrid::SustainOption = sustain;
    ostrid::AutoStartOption = autoStart;
    // t1 is converted and floored even though mode 10 drops it.
    Form1->Edit3->setText(QStringLiteral("0"));
    const std::size_t before = vhid::Writes().size();

    // The Send button is hidden in mode 10, so the window's Send() is called directly. It runs
    // inside Guarded, and a failure in it arrives among the fixture's errors, as the second call
    // below shows.
    ostrid::Guarded([] { Form1->Send(); });

    QVERIFY(fixture.errors().empty());
    // The expected durations are the table's own bytes as they lie in memory.
    const auto *durations = reinterpret_cast<const std::uint8_t *>(ostrid::SequenceDurations.data());
    vhid::Report first{};
    vhid::Report second{};
    // The 24 durations of four bytes take 96 bytes, more than one report holds: the first 16 fill
    // bytes 1 to 64 of report 1, and the other 8 go to bytes 1 to 32 of report 2.
    std::memcpy(first.data() + 1, durations, 64);
    std::memcpy(second.data() + 1, durations + 64, 32);
    // One byte per step, in bytes 33 to 56. Bytes 57 to 60 are not set and so are expected to be
    // zero.
    std::memcpy(second.data() + 33, ostrid::SequenceStates.data(), 24);
    second[61] = static_cast<std::uint8_t>(autoStart);
    second[62] = static_cast<std::uint8_t>(sustain);
    second[63] = static_cast<std::uint8_t>(repeat);
    second[64] = 10;
    QVERIFY(ReceivedProgram(before, {first, second}));
    QCOMPARE(Form1->Edit4->text(), QStringLiteral("100"));

    // A bad time field stops the sequence too, before the library is called.
    Form1->Edit8->setText(QString());
    ostrid::Guarded([] { Form1->Send(); });
    QCOMPARE(fixture.errors().size(), std::size_t{1});
    QVERIFY(SameBox(fixture.errors().front(), Invalid("t2 milliseconds", "")));
    // Still the three writes of the first Send; the second one added none.
    QCOMPARE(vhid::Writes().size(), before + 3);
}

void MainWindowTest::missingPicture()
{
    WindowFixture fixture;
    ShownMain();
    // Hidden only after the window exists, so that start-up could draw 1.png and the failure
    // belongs to the click alone.
    HiddenPicture hidden(QStringLiteral("5.png"));
    QVERIFY(!QFile::exists(ProgramFile("5.png")));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));

    ChooseMode(5);

    QCOMPARE(fixture.errors().size(), std::size_t{1});
    QVERIFY(SameBox(fixture.errors().front(), QStringLiteral("Cannot open file 5.png.")));
    // A picture that cannot be loaded leaves the former one in place; the surface is not cleared.
    QCOMPARE(Form1->DrawingSurface(), Picture("1.png"));
    // The mode is already the new one although the picture failed, so the mode must be set before
    // the drawing.
    QCOMPARE(ostrid::TimerMode, 5);
    QCOMPARE(CheckedMode(), 5);
    // The handler ended at the picture: the groups stay as they were.
    QVERIFY(T1Shown());
    // Mode 5 would have shown t2. That it is still hidden, as in mode 1, shows that the steps
    // after the drawing did not run.
    QVERIFY(T2Hidden());
    QVERIFY(!Form2->isVisible());
    // The canonical paths are compared because the temporary folder can be a symbolic link, and
    // then the same folder has two spellings.
    QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(),
             QFileInfo(QDir::tempPath()).canonicalFilePath());
}

void MainWindowTest::unreadablePicture_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not a picture") << QByteArray("this is no picture at all\n");
    QFile real(ProgramFile("7.png"));
    QVERIFY(real.open(QIODevice::ReadOnly));
    // The beginning is that of a real picture, so this row fails later in the decoding than plain
    // text does.
    QTest::newRow("cut short") << real.read(120);
}

void MainWindowTest::unreadablePicture()
{
    QFETCH(QByteArray, content);
    WindowFixture fixture;
    ShownMain();
    // Mode 3 shows both groups. Mode 7 would hide t2, so at the end t2 still being visible tells
    // that the handler stopped at the picture.
    ChooseMode(3);
    const QImage before = Form1->DrawingSurface();
    ScratchFile broken(QStringLiteral("7.png"), content);
    // The expected words are taken from Qt's own reader on the same file, so the test does not
    // depend on how a given Qt version phrases them.
    QImageReader reader(ProgramFile("7.png"), "png");
    QVERIFY(reader.read().isNull());
    const QString readerMessage = reader.errorString();
    QVERIFY(!readerMessage.isEmpty());
    // The box is expected to add a full stop. This makes sure that the reader's message does not
    // end in one already, which would make the comparison below unclear.
    QVERIFY(readerMessage.back().isLetter());

    ChooseMode(7);

    QCOMPARE(fixture.errors().size(), std::size_t{1});
    QVERIFY(SameBox(fixture.errors().front(), readerMessage + u'.'));
    QCOMPARE(Form1->DrawingSurface(), before);
    QCOMPARE(ostrid::TimerMode, 7);
    QVERIFY(T2Shown());
}

void MainWindowTest::pictureSizes_data()
{
    QTest::addColumn<QSize>("size");
    // The surface is 440 by 142, so 10 by 10 covers a corner only, and 500 by 200 goes beyond it
    // in both directions.
    QTest::newRow("smaller leaves the rest") << QSize(10, 10);
    QTest::newRow("larger is cut") << QSize(500, 200);
}

void MainWindowTest::pictureSizes()
{
    QFETCH(QSize, size);
    WindowFixture fixture;
    const QImage red = Filled(size.width(), size.height(), Qt::red);
    ScratchFile file(QStringLiteral("scratch_picture.png"), PngBytes(red));

    // Called directly with a file that belongs to no mode. The window is not shown here, since the
    // surface can be read without it.
    ostrid::Guarded([] { Form1->draw(QStringLiteral("scratch_picture.png")); });

    QVERIFY(fixture.errors().empty());
    // The expected result is the start picture with the red one painted over it from the top left
    // corner. The painter clips at the edge of the image, which gives the cut for the larger size.
    QImage expected = Picture("1.png");
    {
        // The inner scope ends the painter before the image is compared, so the drawing is
        // finished by then.
        QPainter painter(&expected);
        painter.drawImage(0, 0, red);
    }
    QCOMPARE(Form1->DrawingSurface().size(), QSize(440, 142));
    QCOMPARE(Form1->DrawingSurface().pixelColor(5, 5), QColor(Qt::red));
    // This point lies inside the larger picture and outside the smaller one, so it must be red in
    // one row and unchanged in the other.
    QCOMPARE(Form1->DrawingSurface().pixelColor(100, 100),
             size.width() > 100 ? QColor(Qt::red) : Picture("1.png").pixelColor(100, 100));
    QCOMPARE(Form1->DrawingSurface(), expected);
}

void MainWindowTest::pictureFailsAtCreation()
{
    // Declared before the fixture, so the picture is missing while the windows are created, and it
    // comes back only after they are gone.
    HiddenPicture hidden(QStringLiteral("1.png"));
    WindowFixture fixture;
    // The box came while the windows were being created.
    QCOMPARE(fixture.errors().size(), std::size_t{1});
    QVERIFY(SameBox(fixture.errors().front(), QStringLiteral("Cannot open file 1.png.")));
    QVERIFY(Form2 != nullptr);
    ShownMain();

    QCOMPARE(CheckedMode(), 1);
    QVERIFY(T1Shown());
    // At a normal start t2 is hidden. Here creation ended at the picture, before the step that
    // hides it, so both groups are still visible.
    QVERIFY(T2Shown());
    QVERIFY(Form1->DrawingSurface().isNull());
    // Differs from a failed picture on a later click, where the new mode is already set: at
    // creation the mode is still 0 when the drawing fails.
    QCOMPARE(ostrid::TimerMode, 0);

    // Without a mode nothing is sent, though the fields are still converted.
    QVERIFY(Connect());
    // Makes t1 zero so that the floor leaves a visible trace. The "100" below proves that Send ran
    // and converted, though it wrote nothing.
    Type(Form1->Edit3, QStringLiteral("0"));
    Click(Form1->Button2);
    QCOMPARE(Form1->Edit4->text(), QStringLiteral("100"));
    QVERIFY(vhid::Writes().empty());
    QCOMPARE(fixture.errors().size(), std::size_t{1});

    // Choosing a mode whose picture is present brings the window back to normal. The next Send
    // uses the t1 of 100 that the earlier one wrote into the field, and since nothing was written
    // before, the reports are counted from 0.
    ChooseMode(2);
    Click(Form1->Button2);
    QCOMPARE(fixture.errors().size(), std::size_t{1});
    QVERIFY(ReceivedProgram(0, ExpectedProgram(2, 100, 1000)));
}

void MainWindowTest::closingClosesDevice()
{
    WindowFixture fixture;
    ShownMain();
    QVERIFY(Connect());
    // Mode 10 opens the sequencer, so the main window is closed while the second window is
    // showing.
    ChooseMode(10);
    QCOMPARE(vhid::HandlesOpened(), 2);
    QCOMPARE(vhid::OpenHandleCount(), 2);

    // close() returns false if the window refuses, so this also checks that nothing holds the
    // closing up.
    QVERIFY(Form1->close());

    QVERIFY(!Form1->isVisible());
    QCOMPARE(vhid::OpenHandleCount(), 0);
    // The count per handle shows more than the total of open ones: each of the two must be closed
    // once, neither left open nor closed again.
    QCOMPARE(vhid::CloseCount(1), 1);
    QCOMPARE(vhid::CloseCount(2), 1);
}

// Supplies main() with the application object that widgets need, and runs the slots. Because the
// class with Q_OBJECT is defined in a .cpp file, the generated .moc has to be included after it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
