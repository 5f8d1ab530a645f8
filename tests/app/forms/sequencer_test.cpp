// The timing sequencer window driven through its real controls: step table
// editing and button rules, the options with the main window's picture, the
// side panel, the diagram's pixels, the upload onto the virtual device's wire
// and the memory listing.
#include "ErrorReport.h"
#include "StepGrid.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

using namespace ostrid;
using ostrid::testing::HiddenPicture;
using ostrid::testing::MemoLines;
using ostrid::testing::WindowFixture;

namespace {

// One step as the user enters it: state text, then h, min, sec, ms texts.
struct Step {
    // Kept as text rather than as numbers, so that a row can enter what a number could not hold,
    // such as an empty field, "abc" or "$10".
    QString state;
    QString h;
    QString min;
    QString sec;
    QString ms;
};

// Button1 has two modes and shows them by these captions, which the tests compare letter for
// letter. Appending goes with the trailing empty row and inserting with a step row, with one
// exception: after the 24th append the selection is on a step and the caption is still kAdd.
const QString kAdd = QStringLiteral("Add Timing>>");
const QString kInsert = QStringLiteral("Insert Timing>>");

// Push buttons are hit anywhere; check and radio boxes only on their
// indicator or text, so aim at the indicator.
void Click(QAbstractButton *button)
{
    // Without a position QTest clicks the centre of the widget. On a check box wider than its text
    // that would be empty space and would toggle nothing, hence the point 6 pixels from the left
    // edge at half height.
    if (qobject_cast<QPushButton *>(button) != nullptr)
        QTest::mouseClick(button, Qt::LeftButton);
    else
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Puts the texts straight into the controls and presses nothing, so whatever the fields held
// before is gone and the new texts stay unread until a button handler takes them.
void EnterFields(const Step &step)
{
    Form2->ComboBox2->setCurrentText(step.state);
    Form2->Edit1->setText(step.h);
    Form2->Edit2->setText(step.min);
    Form2->Edit3->setText(step.sec);
    Form2->Edit4->setText(step.ms);
}

// Fills the entry fields and presses Add/Insert for the current selection.
void PressAdd(const Step &step)
{
    // Whether the press appends or inserts depends on the row selected beforehand; this helper
    // does not touch the selection.
    EnterFields(step);
    Click(Form2->Button1);
}

// Appends the steps at the end of the table, as the user does.
void Append(const std::vector<Step> &steps)
{
    // RowCount() includes heading row 0 and the trailing empty row, so the last index is the
    // trailing row: an empty table has 2 rows and gives 1, three steps have 5 rows and give 4. One
    // selection is enough for the whole list, because an append moves the selection on to the new
    // trailing row.
    Form2->SelectRow(Form2->RowCount() - 1);
    for (const Step &step : steps)
        PressAdd(step);
}

// Appends `count` steps with the window's own alternation of the state field.
void AppendSeconds(int count)
{
    // Only the seconds are set; the state comes from the flip after an append and the other times
    // stay as they are. In a new window a count of 3 gives On 1 s, Off 2 s, On 3 s, so the seconds
    // cell tells later which step a row came from.
    Form2->SelectRow(Form2->RowCount() - 1);
    for (int k = 1; k <= count; ++k) {
        Form2->Edit3->setText(QString::number(k));
        Click(Form2->Button1);
    }
}

// A click on one cell of the grid, scrolled into view first. Row 0 and
// column 0 are the grid's heading views, so a click there lands on them.
void ClickCell(int row, int column)
{
    QTableWidget *grid = Form2->StringGrid1;
    // Index 0 is raised to 1 so that a heading click scrolls to a real cell of the same row or
    // column. This has to come before the positions below are read, since they change with
    // scrolling.
    grid->scrollTo(grid->model()->index(std::max(row, 1), std::max(column, 1)));
    if (row == 0) {
        QHeaderView *header = grid->horizontalHeader();
        // The section position is relative to the heading's own viewport and already allows for
        // scrolling, so adding half the section's width gives its middle, away from the edges
        // where a drag would resize it.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    } else if (column == 0) {
        QHeaderView *header = grid->verticalHeader();
        const int y = header->sectionViewportPosition(row) + header->sectionSize(row) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->width() / 2, y));
    } else {
        const QModelIndex index = grid->model()->index(row, column);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }
}

// The row that Qt's own current cell is on.
int CurrentRow() { return Form2->StringGrid1->selectionModel()->currentIndex().row(); }

// All six columns in order: label, relay, h, min, sec, ms. The trailing row compares equal to
// QStringList(6), six empty strings.
QStringList Row(int row)
{
    QStringList cells;
    for (int column = 0; column < 6; ++column)
        cells << Form2->Cell(row, column);
    return cells;
}

// Same order as Step and as a table row without its label, so the result can be compared with
// Row(n).mid(1).
QStringList Fields()
{
    return {Form2->ComboBox2->currentText(), Form2->Edit1->text(), Form2->Edit2->text(), Form2->Edit3->text(),
            Form2->Edit4->text()};
}

// Button1's enabled state and caption, then Delete, Copy and Send.
QString Buttons()
{
    // The states are folded into one sentence so that a single comparison covers four buttons and
    // a failure prints them all. Expect() writes the same sentence, so a change to the wording
    // here has to be made there as well.
    const auto on = [](const QPushButton *button) {
        return button->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
    };
    return QStringLiteral("add %1 '%2', delete %3, copy %4, send %5")
        .arg(on(Form2->Button1), Form2->Button1->text(), on(Form2->Button4), on(Form2->Button2),
             on(Form2->Button3));
}

// Builds the text that Buttons() must return. It takes plain values and no window, so the data
// functions can put it into their tables.
QString Expect(bool add, const QString &caption, bool del, bool copy, bool send)
{
    const auto on = [](bool enabled) { return enabled ? QStringLiteral("on") : QStringLiteral("off"); };
    return QStringLiteral("add %1 '%2', delete %3, copy %4, send %5")
        .arg(on(add), caption, on(del), on(copy), on(send));
}

// Without a picture the pixmap is null and so is the image made from it; the tests use isNull() to
// tell an emptied diagram from a blank white one.
QImage Diagram() { return Form2->Image1->pixmap().toImage(); }

QImage PictureFile(const QString &name)
{
    // The pictures are looked up beside the test program. A file that cannot be read leaves a null
    // image, and converting that gives a null image again instead of failing here.
    QImage picture(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    return picture.convertToFormat(QImage::Format_RGB32);
}

bool ShowsPicture(const QString &name)
{
    // The null check comes first so that an unreadable file can never match an empty drawing
    // surface. Both sides are brought to RGB32 because QImage counts two images of different
    // formats as unequal, whatever their pixels.
    const QImage expected = PictureFile(name);
    return !expected.isNull() && Form1->DrawingSurface().convertToFormat(QImage::Format_RGB32) == expected;
}

// The expected diagram from a pen path such as "M0,75 L0,25 L533,25": M moves,
// L paints a horizontal or vertical line towards the point, the end point
// itself left white; pixels off the 533 x 100 picture are dropped.
QImage Trace(const QString &path)
{
    // Example: "M0,75 L0,25 L533,25" paints (0,75) up to (0,26), then (0,25) to (532,25). The
    // picture's columns run from 0 to 532, so a line to 534 loses its pixel at x = 533 to the
    // bounds check below.
    QImage image(533, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPoint pen;
    for (const QString &command : path.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList xy = command.mid(1).split(u',');
        const QPoint to(xy.at(0).toInt(), xy.at(1).toInt());
        if (command.startsWith(u'L')) {
            Q_ASSERT(to.x() == pen.x() || to.y() == pen.y());
            // The differences of comparisons give -1, 0 or 1 on either axis, for instance (0,-1)
            // for a line going up. The loop ends only when p meets the end point, which a slanted
            // line may step past; that is why the assertion wants one axis equal. A line of length
            // 0 paints nothing.
            const QPoint unit((to.x() > pen.x()) - (to.x() < pen.x()),
                              (to.y() > pen.y()) - (to.y() < pen.y()));
            for (QPoint p = pen; p != to; p += unit) {
                if (image.rect().contains(p))
                    image.setPixel(p, qRgb(0, 0, 0));
            }
        }
        // The pen moves on for M and L alike. A corner left white as the end of one line is
        // therefore painted as the first pixel of the next.
        pen = to;
    }
    return image;
}

// Empty when the two pictures agree; else where and how they differ.
QString Difference(const QImage &actual, const QImage &expected)
{
    // Compared first because the loops below run over the size of the actual picture and read the
    // expected one at the same places. A diagram that is not there shows up as "size 0x0".
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2").arg(actual.width()).arg(actual.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    QString first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != expected.pixel(x, y)) {
                // The count goes up on all differing pixels, while the place and colour are kept
                // for the first only, in reading order. The colour is printed as eight hex digits
                // with alpha first, so white is ffffffff.
                if (count++ == 0)
                    first = QStringLiteral("(%1,%2) is %3").arg(x).arg(y).arg(a.pixel(x, y), 8, 16);
            }
        }
    }
    return count == 0 ? QString() : QStringLiteral("%1 pixels differ, first %2").arg(count).arg(first);
}

// Payload bytes (the report without its id byte) of one write on the wire.
std::array<std::uint8_t, 64> Payload(const vhid::Report &report)
{
    // Skipping the id byte makes payload index 0 the wire's byte 1. The copy runs to the report's
    // end, so a report may hold at most 65 bytes.
    std::array<std::uint8_t, 64> payload{};
    std::copy(report.begin() + 1, report.end(), payload.begin());
    return payload;
}

// The two reports of a Mode_10 program for these durations, states and flags.
std::array<std::array<std::uint8_t, 64>, 2> Mode10Reports(const std::vector<std::uint32_t> &durations,
                                                          const std::vector<std::uint8_t> &states,
                                                          int autoStart, int sustain, int repeat)
{
    // 24 durations of 4 bytes fill the 96 bytes exactly; a longer list would write past the array.
    // Shorter lists leave zeros, which the device must receive for the unused steps.
    std::array<std::uint8_t, 96> durationBytes{};
    for (std::size_t i = 0; i < durations.size(); ++i) {
        // Lowest byte first: 1000 is 0x3e8 and becomes e8 03 00 00, and 250 becomes fa 00 00 00.
        for (std::size_t b = 0; b < 4; ++b)
            durationBytes[4 * i + b] = static_cast<std::uint8_t>(durations[i] >> (8 * b));
    }
    std::array<std::array<std::uint8_t, 64>, 2> reports{};
    // The durations do not fit one report. Steps 1 to 16 fill the first one, steps 17 to 24 take
    // bytes 0 to 31 of the second. The states follow at 32 to 55, bytes 56 to 59 stay 0, and the
    // flags and the mode number end the report.
    std::copy(durationBytes.begin(), durationBytes.begin() + 64, reports[0].begin());
    std::copy(durationBytes.begin() + 64, durationBytes.end(), reports[1].begin());
    for (std::size_t i = 0; i < states.size(); ++i)
        reports[1][32 + i] = states[i];
    reports[1][60] = static_cast<std::uint8_t>(autoStart);
    reports[1][61] = static_cast<std::uint8_t>(sustain);
    reports[1][62] = static_cast<std::uint8_t>(repeat);
    reports[1][63] = 10;
    return reports;
}

QByteArray Hex(const std::array<std::uint8_t, 64> &bytes)
{
    // Compared as hex text, a failed check prints readable bytes, separated by blanks, in place of
    // raw binary.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), 64).toHex(' ');
}

void Connect()
{
    // The device has to be plugged in before the click, whose handler then sets Label14 to
    // "Connected". Tests that look at the wire call this first and take their starting write count
    // afterwards.
    vhid::Plug();
    Form1->Button1Click();
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
}

} // namespace

// Lets Step travel through the data tables with addColumn and QFETCH, alone or in a QList. The
// macro has to stand at global scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Step)

class SequencerTest : public QObject {
    Q_OBJECT

  private:
    // Qt Test runs init() and cleanup() around every data row, so each row gets a new fixture with
    // no errors, questions or queued answers from the row before. The tests read reported errors
    // and asked questions from it.
    std::unique_ptr<WindowFixture> fixture_;

  private slots:
    void init()
    {
        // The fixture comes first, as the form pointers are used right after it. The radio buttons
        // count from 0 and the modes from 1, so button 9 selects mode 10, and choosing that mode
        // is what opens the sequencer window.
        fixture_ = std::make_unique<WindowFixture>();
        Form1->show();
        Click(Form1->RadioButtons[9]);
        QCOMPARE(TimerMode, 10);
        QVERIFY(Form2->isVisible());
    }
    void cleanup() { fixture_.reset(); }

    // ---- Editing ------------------------------------------------------------

    void appendsAlternateStatesAndNormaliseFields_data()
    {
        // The expected cells hold the label, the relay text as entered and the four times after
        // reading. The fields must show the same four times, so the test derives them from the
        // cells, and only the flipped state needs its own column.
        QTest::addColumn<Step>("entered");
        QTest::addColumn<QString>("stateAfter");
        QTest::addColumn<QStringList>("cells");

        // Text that cannot be read counts as 0, a leading blank is skipped, and a negative number
        // is kept as it is.
        QTest::newRow("On, bad texts")
            << Step{"On", "abc", "", " 7", "-2"} << "Off" << QStringList{"t1", "On", "0", "0", "7", "-2"};
        // "$", "x" and "0x" all start a hexadecimal number: $10 is 16, x1F is 31, 0x0a is 10.
        // 2147483648 is one more than a signed 32-bit number holds and turns into 0.
        QTest::newRow("Off, hex and overflow") << Step{"Off", "$10", "x1F", " 0x0a", "2147483648"} << "On"
                                               << QStringList{"t1", "Off", "16", "31", "10", "0"};
        // Large parts are not carried: 75 min and 5000 ms stay in their own columns. The state
        // becomes Off, since only the exact text "Off" flips to "On" and any other text in this
        // table gives "Off".
        QTest::newRow("lower-case on")
            << Step{"on", "0", "75", "0", "5000"} << "Off" << QStringList{"t1", "on", "0", "75", "0", "5000"};
        QTest::newRow("other text") << Step{"x", "1", "0", "0", "0"} << "Off"
                                    << QStringList{"t1", "x", "1", "0", "0", "0"};
    }
    void appendsAlternateStatesAndNormaliseFields()
    {
        QFETCH(Step, entered);
        QFETCH(QString, stateAfter);
        QFETCH(QStringList, cells);

        PressAdd(entered);
        // Three rows are the heading row, the new step and the trailing empty row that moved down.
        QCOMPARE(Form2->RowCount(), 3);
        QCOMPARE(Row(1), cells);
        QCOMPARE(Row(2), QStringList(6));
        QCOMPARE(Fields(), QStringList({stateAfter}) + cells.mid(2));
        // The numbers read from the fields are also kept in the global StepTimeFields, in the
        // order h, min, sec, ms; it must agree with the cells.
        const std::array<std::int32_t, 4> stored{cells[2].toInt(), cells[3].toInt(), cells[4].toInt(),
                                                 cells[5].toInt()};
        QCOMPARE(StepTimeFields, stored);
        QCOMPARE(Form2->SelectedRow(), 2);

        // A second append takes the flipped state and flips it back.
        Click(Form2->Button1);
        QCOMPARE(Form2->Cell(2, 0), QStringLiteral("t2"));
        QCOMPARE(Form2->Cell(2, 1), stateAfter);
        QCOMPARE(Form2->ComboBox2->currentText(),
                 stateAfter == "On" ? QStringLiteral("Off") : QStringLiteral("On"));
        QCOMPARE(Form2->SelectedRow(), 3);
        QVERIFY(fixture_->errors().empty());
    }

    void insertsBeforeSelectedStep()
    {
        QCOMPARE(Form2->windowTitle(), QStringLiteral("Ostrid Timing Sequencer"));
        Append({{"On", "0", "0", "1", "0"}, {"Off", "0", "0", "2", "0"}, {"On", "0", "0", "3", "0"}});
        QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer"));

        ClickCell(2, 3);
        QCOMPARE(Form2->SelectedRow(), 2);
        QCOMPARE(Form2->Button1->text(), kInsert);
        PressAdd({"Off", "0", "0", "5", "0"});

        QCOMPARE(Form2->RowCount(), 6);
        QCOMPARE(Row(1), QStringList({"t1", "On", "0", "0", "1", "0"}));
        QCOMPARE(Row(2), QStringList({"t2", "Off", "0", "0", "5", "0"}));
        QCOMPARE(Row(3), QStringList({"t3", "Off", "0", "0", "2", "0"}));
        QCOMPARE(Row(4), QStringList({"t4", "On", "0", "0", "3", "0"}));
        QCOMPARE(Row(5), QStringList(6));
        // The selection went from 2 to 3 and so stays on the step it was on, the one of 2 s.
        // Another press would insert between the new step and that one. The state field keeps
        // "Off", because only appends flip it.
        QCOMPARE(Form2->SelectedRow(), 3);
        QCOMPARE(Buttons(), Expect(true, kInsert, true, true, true));
        QCOMPARE(Form2->ComboBox2->currentText(), QStringLiteral("Off"));
    }

    // The state field keeps what the user typed: no completion, no folding
    // to the list's spelling, neither while typing nor on leaving the field.
    void stateFieldKeepsTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        // Only the exact text "On" is sent as 1; "on" and "ON" go out as 0 although they look
        // alike in the table.
        QTest::addColumn<int>("sent"); // the step's state byte
        QTest::newRow("on") << "on" << 0;
        QTest::newRow("o") << "o" << 0;
        QTest::newRow("ON") << "ON" << 0;
        QTest::newRow("of") << "of" << 0;
        QTest::newRow("OFF") << "OFF" << 0;
        QTest::newRow("Off") << "Off" << 0;
        QTest::newRow("On") << "On" << 1;
    }
    void stateFieldKeepsTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(int, sent);

        Connect();
        Form2->activateWindow();
        // Key focus exists only in the active window, so without this wait the focus checks below
        // could fail by chance.
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QLineEdit *field = Form2->ComboBox2->lineEdit();
        QTest::mouseClick(field, Qt::LeftButton);
        QVERIFY(field->hasFocus());
        // Selects the text already in the field, so that the typed characters replace it and do
        // not join it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), typed);
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(!field->hasFocus());
        QCOMPARE(Form2->ComboBox2->currentText(), typed);

        Click(Form2->Button1);
        QCOMPARE(Form2->Cell(1, 1), typed);
        QCOMPARE(Form2->ComboBox2->currentText(),
                 typed == "Off" ? QStringLiteral("On") : QStringLiteral("Off"));
        // The count is taken just before the click, so the checks below do not depend on what was
        // written earlier. The time fields were left as the window sets them, which makes the step
        // 1000 ms long.
        const auto before = vhid::Writes().size();
        // A text that is neither On nor Off is asked about first; sent, it
        // goes out as Off.
        const bool asked = typed != "On" && typed != "Off";
        if (asked)
            fixture_->answerNext(QMessageBox::Yes);
        // The answer above has to be queued before this click, because the question is asked while
        // the click is still being handled.
        Click(Form2->Button3);
        QCOMPARE(fixture_->questions().size(), std::size_t{asked ? 1u : 0u});
        const auto writes = vhid::Writes();
        QCOMPARE(writes.size(), before + 3);
        const auto expected = Mode10Reports({1000}, {static_cast<std::uint8_t>(sent)}, 0, 0, 0);
        QCOMPARE(Hex(Payload(writes[before + 1])), Hex(expected[0]));
        QCOMPARE(Hex(Payload(writes[before + 2])), Hex(expected[1]));
        QVERIFY(fixture_->errors().empty());
    }

    // Some desktops (KDE's automatic accelerators) put '&' into button texts
    // while the program runs. The Add/Insert mode is the window's own: appends
    // still alternate the state and inserts still leave it alone.
    void addModeIgnoresDesktopAccelerators()
    {
        // Turns "Add Timing>>" into "A&dd Timing>>". A handler that told its mode by comparing the
        // caption would no longer recognise it.
        const auto accelerate = [] {
            const QString text = Form2->Button1->text();
            Form2->Button1->setText(text.left(1) + u'&' + text.mid(1));
        };
        // The caption is changed again before each press, since the selection rules after an
        // append write the plain one back. Odd presses must store On and even ones Off; a lost
        // append mode would show at once as the same state twice.
        Form2->SelectRow(1);
        for (int k = 1; k <= 24; ++k) {
            accelerate();
            QVERIFY(Form2->Button1->text().contains(u'&'));
            Click(Form2->Button1);
            QCOMPARE(Form2->Cell(k, 1), k % 2 == 1 ? QStringLiteral("On") : QStringLiteral("Off"));
        }
        // The 24th press ran no selection rules: the caption it saw was the
        // desktop's, and the state still flipped.
        QCOMPARE(Form2->ComboBox2->currentText(), QStringLiteral("On"));

        // Deleting one of the 24 steps makes room for the insert and puts the plain insert caption
        // back. The state "x" tells the modes apart: an append would turn it into "Off", an insert
        // leaves it.
        Form2->SelectRow(3);
        Click(Form2->Button4);
        QCOMPARE(Form2->Button1->text(), kInsert);
        accelerate();
        PressAdd({"x", "0", "0", "9", "0"});
        QCOMPARE(Form2->Cell(3, 1), QStringLiteral("x"));
        QCOMPARE(Form2->ComboBox2->currentText(), QStringLiteral("x"));

        // Deleting down to the trailing row goes back to appending.
        Form2->SelectRow(24);
        Click(Form2->Button4);
        QCOMPARE(Form2->SelectedRow(), 24);
        QCOMPARE(Form2->RowCount(), 25);
        QCOMPARE(Form2->Button1->text(), kAdd);
        accelerate();
        PressAdd({"Off", "0", "0", "1", "0"});
        QCOMPARE(Form2->Cell(24, 1), QStringLiteral("Off"));
        QCOMPARE(Form2->ComboBox2->currentText(), QStringLiteral("On"));
    }

    void clicksOutsideStepColumnsSelectNothing()
    {
        AppendSeconds(2);
        ClickCell(1, 1);
        QCOMPARE(Form2->SelectedRow(), 1);
        ClickCell(2, 0); // the label column is fixed
        ClickCell(0, 3); // so is the header row
        QCOMPARE(Form2->SelectedRow(), 1);
        QCOMPARE(Form2->Button1->text(), kInsert);
        // With two steps, row 3 is the trailing row. It can be selected like a step, but there is
        // nothing in it to delete or copy, while Send depends on the table having steps and stays
        // on.
        ClickCell(3, 5);
        QCOMPARE(Form2->SelectedRow(), 3);
        QCOMPARE(Buttons(), Expect(true, kAdd, false, false, true));
    }

    // Every key that moves Qt's current cell goes through the selection
    // rules; the others leave the row alone. 20 steps: rows 1 ... 20, the
    // trailing row 21; the view holds 14 rows wholly.
    void keysMoveSelection_data()
    {
        QTest::addColumn<int>("start");
        // Keys and modifiers travel as int, and the values streamed into a row must have exactly
        // the column's type, hence the int casts. The test turns them back into Qt's enums.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected");

        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Up") << 5 << int(Qt::Key_Up) << none << 4;
        QTest::newRow("Up on the first step") << 1 << int(Qt::Key_Up) << none << 1;
        QTest::newRow("Down") << 5 << int(Qt::Key_Down) << none << 6;
        QTest::newRow("Down on the trailing row") << 21 << int(Qt::Key_Down) << none << 21;
        QTest::newRow("Shift+Down") << 5 << int(Qt::Key_Down) << int(Qt::ShiftModifier) << 6;
        // A page is 13 rows, one less than the view holds: 1 goes to 14 and 21 goes to 8. From 15
        // it would be 28, so it stops at the trailing row 21.
        QTest::newRow("PageDown") << 1 << int(Qt::Key_PageDown) << none << 14;
        QTest::newRow("PageDown near the end") << 15 << int(Qt::Key_PageDown) << none << 21;
        QTest::newRow("PageUp") << 21 << int(Qt::Key_PageUp) << none << 8;
        QTest::newRow("Home") << 10 << int(Qt::Key_Home) << none << 1;
        QTest::newRow("End") << 5 << int(Qt::Key_End) << none << 21;
        QTest::newRow("Ctrl+Home") << 10 << int(Qt::Key_Home) << ctrl << 1;
        QTest::newRow("Ctrl+End") << 5 << int(Qt::Key_End) << ctrl << 21;
        QTest::newRow("Ctrl+PageUp: top row in view") << 21 << int(Qt::Key_PageUp) << ctrl << 8;
        QTest::newRow("Ctrl+PageDown: last row wholly in view") << 1 << int(Qt::Key_PageDown) << ctrl << 14;
        // With Ctrl the arrows move the view by one row and leave the selection; the start rows
        // are picked so that there is a row to scroll to. The test checks the scrolled row
        // separately.
        QTest::newRow("Ctrl+Up scrolls only") << 21 << int(Qt::Key_Up) << ctrl << 21;
        QTest::newRow("Ctrl+Down scrolls only") << 1 << int(Qt::Key_Down) << ctrl << 1;
        QTest::newRow("Left") << 5 << int(Qt::Key_Left) << none << 5;
        QTest::newRow("Right") << 5 << int(Qt::Key_Right) << none << 5;
        QTest::newRow("a typed letter") << 5 << int(Qt::Key_O) << int(Qt::ShiftModifier) << 5;
        QTest::newRow("Tab") << 5 << int(Qt::Key_Tab) << none << 5;
        QTest::newRow("Shift+Tab") << 5 << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << 5;
    }
    void keysMoveSelection()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);

        QTableWidget *grid = Form2->StringGrid1;
        AppendSeconds(20);
        Form2->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        grid->setFocus();
        QVERIFY(grid->hasFocus());
        // The view at the top for the first rows, at the end for the last.
        QTest::keyClick(grid, start < 11 ? Qt::Key_Home : Qt::Key_End);
        // Arrow keys are used instead of SelectRow so that the view stays where a user would have
        // it: row 10 is reached from the top with rows 1 to 14 in view, row 15 from the end with
        // rows 8 to 21 in view. The Ctrl+Page rows depend on this.
        while (Form2->SelectedRow() != start)
            QTest::keyClick(grid, start < Form2->SelectedRow() ? Qt::Key_Up : Qt::Key_Down);
        // Send goes off here: only a run of the selection rules turns it on.
        Form2->Button3->setEnabled(false);
        // The first row in view, kept because Ctrl+Up and Ctrl+Down must shift it by exactly one
        // while the selection stays.
        const int topBefore = grid->rowAt(0);

        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QCOMPARE(Form2->SelectedRow(), expected);
        QCOMPARE(CurrentRow(), expected);
        QCOMPARE(Form2->Button3->isEnabled(), expected != start);
        if (expected != start) {
            // Row 21 is the trailing row after 20 steps; any other target is a step and needs the
            // insert caption with Delete and Copy on.
            const bool step = expected != 21;
            QCOMPARE(Buttons(), Expect(true, step ? kInsert : kAdd, step, step, true));
            const QRect row = grid->visualRect(grid->model()->index(expected, 1));
            QVERIFY(grid->viewport()->rect().contains(row));
        }
        if (modifiers == Qt::ControlModifier && (key == Qt::Key_Up || key == Qt::Key_Down))
            QCOMPARE(grid->rowAt(0), topBefore + (key == Qt::Key_Up ? -1 : 1));
        // Tab and Shift+Tab leave the grid for another control and do not walk from cell to cell;
        // the other keys must keep the focus here.
        QCOMPARE(grid->hasFocus(), key != Qt::Key_Tab && key != Qt::Key_Backtab);
        QVERIFY(fixture_->errors().empty());
    }

    // A press on a cell moves Qt's current cell only as far as the selected
    // row: on a heading it stays where it was.
    void currentCellFollowsTheSelection()
    {
        AppendSeconds(3);
        ClickCell(2, 4);
        QCOMPARE(CurrentRow(), 2);
        ClickCell(3, 0);
        ClickCell(0, 2);
        QCOMPARE(Form2->SelectedRow(), 2);
        QCOMPARE(CurrentRow(), 2);
        // SelectRow and Delete change the selection without a press on a cell, and they too must
        // leave Qt's current cell on the selected row.
        Form2->SelectRow(2);
        Click(Form2->Button4);
        QCOMPARE(Form2->SelectedRow(), 2);
        QCOMPARE(CurrentRow(), 2);
    }

    // Row 0 and column 0 are Qt's header views: with 24 steps scrolled to the
    // end, the headings are where they were and the last step shows whole.
    void headingsStayWhileRowsScroll()
    {
        QTableWidget *grid = Form2->StringGrid1;
        QHeaderView *top = grid->horizontalHeader();
        QHeaderView *side = grid->verticalHeader();
        AppendSeconds(24);
        QCOMPARE(grid->geometry(), QRect(248, 20, 329, 253));
        QCOMPARE(top->height(), 16);
        QCOMPARE(side->width(), 50);
        // The label column and these five take 6 times 50, or 300, of the grid's 329 pixels. The
        // rest has room for the vertical scroll bar, so no horizontal one appears.
        for (int column = 1; column < 6; ++column)
            QCOMPARE(grid->columnWidth(column), 50);
        for (int row = 1; row < 26; ++row)
            QCOMPARE(grid->rowHeight(row), 16);
        QVERIFY(grid->showGrid());
        QCOMPARE(grid->horizontalScrollBar()->isVisible(), false);

        Form2->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        // Puts both the view and the selection on row 1. The selection is checked again after the
        // wheel, which must scroll without selecting.
        QTest::keyClick(grid, Qt::Key_Home);
        QCOMPARE(grid->rowAt(0), 1);
        // The corner and the heading row, up to the scroll bar.
        const QRect headings(0, 0, top->geometry().right() + 1, top->geometry().bottom() + 1);
        const QImage before = grid->grab(headings).toImage();
        const QRect topPlace = top->geometry();
        const QRect sidePlace = side->geometry();

        // The mouse wheel over the rows, as far as it goes.
        QScrollBar *bar = grid->verticalScrollBar();
        QVERIFY(bar->isVisible());
        // One notch is 120 units, negative towards the end of the table. 25 rows with 14 in view
        // need 11 rows of scrolling, so twelve notches arrive there even at one row a notch.
        for (int turn = 0; turn < 12; ++turn) {
            const QPointF at(grid->viewport()->rect().center());
            QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &wheel);
        }
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(Form2->SelectedRow(), 1);

        QCOMPARE(top->geometry(), topPlace);
        QCOMPARE(side->geometry(), sidePlace);
        QCOMPARE(grid->grab(headings).toImage(), before);
        // Whole rows from the top: no part of a row under the headings.
        QCOMPARE(side->sectionViewportPosition(grid->rowAt(0)), 0);
        // Row 1 must lie wholly above the viewport, which proves that the rows did move while the
        // headings looked the same.
        QVERIFY(grid->visualRect(grid->model()->index(1, 1)).bottom() < 0);
        // The last step and the trailing row must show in full, and their labels must be level
        // with them: the labels are a separate view that has to scroll along with the cells.
        for (int row : {24, 25}) {
            const QRect cells = grid->visualRect(grid->model()->index(row, 1));
            QVERIFY2(grid->viewport()->rect().contains(cells), qPrintable(QStringLiteral("row %1").arg(row)));
            QCOMPARE(side->sectionViewportPosition(row), cells.top());
        }
        QCOMPARE(side->model()->headerData(24, Qt::Vertical).toString(), QStringLiteral("t24"));
        QCOMPARE(side->model()->headerData(25, Qt::Vertical).toString(), QString());
        QStringList headingTexts;
        for (int column = 1; column < 6; ++column)
            headingTexts << top->model()->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(headingTexts, QStringList({"Relay", "h", "min", "sec", "ms"}));
    }

    // Ink below the baseline of column 1's heading ("Relay": its y), inside
    // the heading: none where the heading or the style's text box cuts the
    // descenders.
    static int DescenderInk(QHeaderView *top)
    {
        // Takes the text as centred vertically. For a heading 16 pixels high with a font 14 high
        // and an ascent of 11, the baseline is (16 - 14) / 2 + 11 = 12, and the pixel rows 13 and
        // 14 are searched.
        const QFontMetrics metrics = top->fontMetrics();
        const QImage heading = top->grab().toImage();
        const int baseline = (top->height() - metrics.height()) / 2 + metrics.ascent();
        // Two pixels are left out on either side, and the last pixel row is left out below, so
        // that the lines between sections do not count as ink.
        const int left = top->sectionViewportPosition(1) + 2;
        const int right = left + top->sectionSize(1) - 4;
        int ink = 0;
        // Only pixels darker than a grey of 100 count; the pale edges that font smoothing leaves
        // are not taken for a descender.
        for (int y = baseline + 1; y < top->height() - 1; ++y)
            for (int x = left; x < right; ++x)
                ink += qGray(heading.pixel(x, y)) < 100 ? 1 : 0;
        return ink;
    }

    // The heading row keeps the rows' 16 pixels at the designed font and grows
    // with a taller one, so that descenders show, in every style (the run
    // with QT_STYLE_OVERRIDE=windows has the Windows styles' wider margins).
    void headingRowFitsItsFont()
    {
        QTableWidget *grid = Form2->StringGrid1;
        QHeaderView *top = grid->horizontalHeader();
        QCOMPARE(top->height(), 16);
        QVERIFY2(DescenderInk(top) > 0, "no descender below the baseline of \"Relay\" at the designed font");
        QFont font = grid->font();
        // Tall enough that the font no longer fits into 16 pixels. Set on the grid, it reaches the
        // heading view too, which must take the font's full height while the step rows stay at 16.
        font.setPixelSize(20);
        grid->setFont(font);
        const QFontMetrics metrics = top->fontMetrics();
        QVERIFY(metrics.height() > 16);
        QCOMPARE(top->height(), metrics.height());
        for (int row = 1; row < grid->rowCount(); ++row)
            QCOMPARE(grid->rowHeight(row), 16);
        // "Relay" at 20 pixels is wider than its column where the style's
        // side margins are wide: its y alone stands in for it.
        QTableWidgetItem *relay = grid->horizontalHeaderItem(1);
        relay->setText(QStringLiteral("y"));
        const int ink = DescenderInk(top);
        relay->setText(QStringLiteral("Relay"));
        QVERIFY2(ink > 0, "no descender below the baseline of a heading at 20 pixels");
    }

    void deletesAndRelabels_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("remainingSeconds");
        QTest::addColumn<QString>("buttons");

        // The selection keeps its row number, so after deleting the first or middle step it is on
        // the step that moved up. After deleting the last one, row 3 is the trailing row and the
        // buttons change to appending.
        QTest::newRow("first") << 1 << QStringList{"2", "3"} << Expect(true, kInsert, true, true, true);
        QTest::newRow("middle") << 2 << QStringList{"1", "3"} << Expect(true, kInsert, true, true, true);
        QTest::newRow("last") << 3 << QStringList{"1", "2"} << Expect(true, kAdd, false, false, true);
    }
    void deletesAndRelabels()
    {
        QFETCH(int, selected);
        QFETCH(QStringList, remainingSeconds);
        QFETCH(QString, buttons);

        AppendSeconds(3);
        Form2->SelectRow(selected);
        // Stands for a title that names a file. Changing the table must take the file part away
        // again.
        Form2->setWindowTitle(QStringLiteral("Timing Sequencer -> a.txt"));
        Click(Form2->Button4);

        QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer"));
        QCOMPARE(Form2->RowCount(), 4);
        QCOMPARE(Form2->SelectedRow(), selected);
        for (int row = 1; row <= 2; ++row) {
            QCOMPARE(Form2->Cell(row, 0), QStringLiteral("t%1").arg(row));
            QCOMPARE(Form2->Cell(row, 4), remainingSeconds.at(row - 1));
        }
        QCOMPARE(Row(3), QStringList(6));
        QCOMPARE(Buttons(), buttons);
    }

    void deletingTheOnlyStepEmptiesTheTable()
    {
        AppendSeconds(1);
        Form2->SelectRow(1);
        Click(Form2->Button4);
        QCOMPARE(Form2->RowCount(), 2);
        QCOMPARE(Row(1), QStringList(6));
        // Send is off here although the trailing row is selected: with the only step gone there is
        // nothing to send. The diagram is taken away for the same reason.
        QCOMPARE(Buttons(), Expect(true, kAdd, false, false, false));
        QVERIFY(Diagram().isNull());
    }

    void deleteAndCopyLeaveTheTrailingRow()
    {
        AppendSeconds(2);
        QCOMPARE(Form2->SelectedRow(), 3);
        const auto table = Form2->Table();
        EnterFields({"x", "9", "9", "9", "9"});

        // The handlers are called directly because both buttons are disabled on the trailing row
        // and would take no mouse click. The odd texts in the fields would be overwritten if Copy
        // took the empty row.
        Guarded([] { Form2->Button4Click(); });
        Guarded([] { Form2->Button2Click(); });

        QVERIFY(Form2->Table() == table);
        QCOMPARE(Fields(), QStringList({"x", "9", "9", "9", "9"}));
        QVERIFY(fixture_->errors().empty());
    }

    void the24thAppendFillsTheTable()
    {
        AppendSeconds(23);
        QCOMPARE(Form2->RowCount(), 25);
        QCOMPARE(Form2->ComboBox2->currentText(), QStringLiteral("Off"));
        QCOMPARE(Buttons(), Expect(true, kAdd, false, false, true));

        Form2->Edit3->setText(QStringLiteral("24"));
        Click(Form2->Button1);
        QCOMPARE(Form2->RowCount(), 26);
        QCOMPARE(Row(24), QStringList({"t24", "Off", "0", "0", "24", "0"}));
        QCOMPARE(Row(25), QStringList(6));
        // The selection stays on 24, which was the trailing row before the press and is now the
        // last step. The buttons still show the state for the trailing row, except that Delete is
        // on: the caption is kAdd and Copy is off.
        QCOMPARE(Form2->SelectedRow(), 24);
        QCOMPARE(Buttons(), Expect(true, kAdd, true, false, true));
        QCOMPARE(Form2->ComboBox2->currentText(), QStringLiteral("On"));

        // The press on a full table only disables the button.
        const auto table = Form2->Table();
        // Table, picture, title and state field are recorded or set to known values, since a
        // refused append must leave all of them as they are.
        const QImage diagram = Diagram();
        Form2->setWindowTitle(QStringLiteral("unchanged"));
        Click(Form2->Button1);
        QCOMPARE(Buttons(), Expect(false, kAdd, true, false, true));
        QVERIFY(Form2->Table() == table);
        QCOMPARE(Diagram(), diagram);
        QCOMPARE(Form2->ComboBox2->currentText(), QStringLiteral("On"));
        QCOMPARE(Form2->windowTitle(), QStringLiteral("unchanged"));

        // Selecting a row leaves the disabled button alone at 26 rows.
        Form2->SelectRow(3);
        QCOMPARE(Buttons(), Expect(false, kInsert, true, true, true));
        // A delete takes the table below 26 rows, and that is what enables Button1 again.
        Click(Form2->Button4);
        QCOMPARE(Form2->RowCount(), 25);
        QCOMPARE(Buttons(), Expect(true, kInsert, true, true, true));
    }

    void insertingAt23StepsKeepsTheNewStepSelected()
    {
        AppendSeconds(23);
        Form2->SelectRow(5);
        PressAdd({"x", "0", "0", "99", "0"});

        QCOMPARE(Form2->RowCount(), 26);
        // Unlike an insert that leaves room, the one that fills the table does not move the
        // selection on: it stays on the new step at row 5, with the former step 5 now at row 6.
        QCOMPARE(Form2->SelectedRow(), 5);
        QCOMPARE(Row(5), QStringList({"t5", "x", "0", "0", "99", "0"}));
        QCOMPARE(Form2->Cell(6, 4), QStringLiteral("5"));
        QCOMPARE(Row(24), QStringList({"t24", "On", "0", "0", "23", "0"}));
        QCOMPARE(Buttons(), Expect(true, kInsert, true, true, true));
        QCOMPARE(Form2->ComboBox2->currentText(), QStringLiteral("x"));
    }

    void copiesStepIntoFields_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QStringList>("fields");

        QTest::newRow("plain") << QStringList{"Off", "0", "1", "30", "0"}
                               << QStringList{"Off", "0", "1", "30", "0"};
        // Copying reads the cells by the same rules as the entry fields: "abc" and an empty cell
        // give 0, " 4" gives 4 and "$ff" gives 255. The relay text is taken over unread.
        QTest::newRow("unreadable cells")
            << QStringList{"abc", "abc", "", " 4", "$ff"} << QStringList{"abc", "0", "0", "4", "255"};
    }
    void copiesStepIntoFields()
    {
        QFETCH(QStringList, cells);
        QFETCH(QStringList, fields);

        AppendSeconds(2);
        // SetCell writes past the entry fields, which would have turned unreadable text into 0
        // before it reached the table.
        for (int column = 1; column < 6; ++column)
            Form2->SetCell(2, column, cells.at(column - 1));
        Form2->SelectRow(2);
        const auto table = Form2->Table();
        const QImage diagram = Diagram();
        const QString buttons = Buttons();
        EnterFields({"On", "7", "7", "7", "7"});

        Click(Form2->Button2);
        QCOMPARE(Fields(), fields);
        const std::array<std::int32_t, 4> stored{fields[1].toInt(), fields[2].toInt(), fields[3].toInt(),
                                                 fields[4].toInt()};
        QCOMPARE(StepTimeFields, stored);
        QVERIFY(Form2->Table() == table);
        QCOMPARE(Diagram(), diagram);
        QCOMPARE(Buttons(), buttons);
        QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer"));
    }

    // Each row of the enabling rules, after the event that it names.
    void enabling_data()
    {
        // The numbers pick a case in enabling(); a new row needs a case there, and the default
        // branch fails the test for a number without one.
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("buttons");

        QTest::newRow("window created") << 0 << Expect(true, kAdd, false, false, false);
        QTest::newRow("step row selected") << 1 << Expect(true, kInsert, true, true, true);
        QTest::newRow("trailing row selected") << 2 << Expect(true, kAdd, false, false, true);
        QTest::newRow("Add/Insert at 26 rows") << 3 << Expect(false, kInsert, true, true, true);
        QTest::newRow("append leaving < 26") << 4 << Expect(true, kAdd, false, false, true);
        QTest::newRow("insert leaving < 26") << 5 << Expect(true, kInsert, true, true, true);
        QTest::newRow("append making 26") << 6 << Expect(true, kAdd, true, false, true);
        QTest::newRow("Delete of a middle step") << 7 << Expect(true, kInsert, true, true, true);
        QTest::newRow("Delete of the last step") << 8 << Expect(true, kAdd, false, false, true);
    }
    void enabling()
    {
        QFETCH(int, event);
        QFETCH(QString, buttons);

        switch (event) {
        case 0:
            break;
        case 1:
            AppendSeconds(2);
            ClickCell(1, 2);
            break;
        case 2:
            AppendSeconds(2);
            ClickCell(1, 2);
            ClickCell(3, 2);
            break;
        case 3:
            // 24 steps and the trailing and heading rows make 26. The press on step 2 then inserts
            // nothing and only disables the button, which keeps its insert caption.
            AppendSeconds(24);
            Form2->SelectRow(2);
            Click(Form2->Button1);
            break;
        case 4:
            AppendSeconds(2);
            break;
        case 5:
            AppendSeconds(2);
            Form2->SelectRow(1);
            Click(Form2->Button1);
            break;
        case 6:
            AppendSeconds(24);
            break;
        case 7:
            AppendSeconds(3);
            Form2->SelectRow(2);
            Click(Form2->Button4);
            break;
        case 8:
            AppendSeconds(3);
            Form2->SelectRow(3);
            Click(Form2->Button4);
            break;
        default:
            QFAIL("no such event");
        }
        QCOMPARE(Buttons(), buttons);
    }

    void copyOptionsAndPanelChangeNoButton_data()
    {
        QTest::addColumn<int>("selected");
        QTest::newRow("trailing row") << 3;
        QTest::newRow("step row") << 1;
    }
    void copyOptionsAndPanelChangeNoButton()
    {
        QFETCH(int, selected);

        AppendSeconds(2);
        Form2->SelectRow(selected);
        Form2->setWindowTitle(QStringLiteral("kept"));
        const QString buttons = Buttons();
        const QImage diagram = Diagram();
        QVERIFY(!diagram.isNull());

        // The boxes and the panel button come twice in a row so that each is back in its first
        // state before the next control is clicked; a box left checked would keep the other two
        // disabled and their clicks without effect.
        for (QAbstractButton *control : std::initializer_list<QAbstractButton *>{
                 Form2->Button2, Form2->CheckBox1, Form2->CheckBox1, Form2->CheckBox2, Form2->CheckBox2,
                 Form2->CheckBox3, Form2->CheckBox3, Form2->Button6, Form2->Button6}) {
            Click(control);
            QCOMPARE(Buttons(), buttons);
            QCOMPARE(Diagram(), diagram);
            QCOMPARE(Form2->windowTitle(), QStringLiteral("kept"));
        }
        QVERIFY(fixture_->errors().empty());
    }

    // ---- Options ------------------------------------------------------------

    void optionsExcludeEachOther_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("checkedPicture");
        QTest::newRow("Repeat") << 0 << "10.png";
        QTest::newRow("Sustain") << 1 << "10s.png";
        QTest::newRow("Auto Start") << 2 << "10.png";
    }
    void optionsExcludeEachOther()
    {
        QFETCH(int, box);
        QFETCH(QString, checkedPicture);

        // The two arrays run in parallel in the order Repeat, Sustain, Auto Start, the same order
        // as the box numbers in the data rows.
        const std::array<QCheckBox *, 3> boxes{Form2->CheckBox1, Form2->CheckBox2, Form2->CheckBox3};
        const std::array<std::int32_t *, 3> flags{&RepeatOption, &SustainOption, &AutoStartOption};
        const auto index = static_cast<std::size_t>(box);
        QVERIFY(ShowsPicture(QStringLiteral("10.png")));

        Click(boxes[index]);
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(boxes[i]->isChecked(), i == index);
            QCOMPARE(boxes[i]->isEnabled(), i == index);
            QCOMPARE(*flags[i], i == index ? 1 : 0);
        }
        QVERIFY(ShowsPicture(checkedPicture));

        // The disabled boxes take no click.
        Click(boxes[(index + 1) % 3]);
        QVERIFY(!boxes[(index + 1) % 3]->isChecked());

        // Clicking the checked box again must release the other two and clear the flag, and for
        // Sustain bring the plain picture back.
        Click(boxes[index]);
        for (std::size_t i = 0; i < 3; ++i) {
            QVERIFY(!boxes[i]->isChecked());
            QVERIFY(boxes[i]->isEnabled());
            QCOMPARE(*flags[i], 0);
        }
        QVERIFY(ShowsPicture(QStringLiteral("10.png")));
        QVERIFY(fixture_->errors().empty());
    }

    void modeChangeShowsPlainPictureWhileSustainStays()
    {
        Click(Form2->CheckBox2);
        QVERIFY(ShowsPicture(QStringLiteral("10s.png")));
        Click(Form1->RadioButtons[0]);
        QVERIFY(ShowsPicture(QStringLiteral("1.png")));
        QVERIFY(!Form2->isVisible());
        // Coming back to mode 10 shows the plain picture and not 10s.png: a mode change goes by
        // the mode alone, while the check box and its flag keep the setting.
        Click(Form1->RadioButtons[9]);
        QVERIFY(ShowsPicture(QStringLiteral("10.png")));
        QVERIFY(Form2->CheckBox2->isChecked());
        QCOMPARE(SustainOption, 1);
    }

    void missingPictureEndsTheSustainHandler()
    {
        // The picture is away for as long as this object lives, so it is declared before the click
        // and stays to the end of the test.
        const HiddenPicture hidden(QStringLiteral("10s.png"));
        Click(Form2->CheckBox2);
        QCOMPARE(fixture_->lastError(), QStringLiteral("Cannot open file 10s.png."));
        // The picture is the last step: the flag and the other boxes are set.
        QCOMPARE(SustainOption, 1);
        QVERIFY(!Form2->CheckBox1->isEnabled());
        QVERIFY(!Form2->CheckBox3->isEnabled());
        // A failed load leaves the picture that was shown before in place.
        QVERIFY(ShowsPicture(QStringLiteral("10.png")));
    }

    void nestedPictureFailureEndsOuterHandler()
    {
        Click(Form2->CheckBox2);
        QVERIFY(fixture_->errors().empty());
        // Hidden only now, because the plain picture was needed until here and is needed again
        // when Sustain is unchecked.
        const HiddenPicture hidden(QStringLiteral("10.png"));

        // Code checks Repeat while Sustain is checked, as opening a file does:
        // unchecking Sustain runs its handler nested, and its picture fails.
        Guarded([] { SetChecked(Form2->CheckBox1, true, [] { Form2->CheckBox1Click(); }); });

        QCOMPARE(fixture_->errors().size(), std::size_t{1});
        QCOMPARE(fixture_->lastError(), QStringLiteral("Cannot open file 10.png."));
        // Both flags were changed before the picture failed: Repeat by the outer handler, Sustain
        // by the nested one.
        QCOMPARE(RepeatOption, 1);
        QCOMPARE(SustainOption, 0);
        QVERIFY(!Form2->CheckBox2->isChecked());
        // The outer handler ended in the nested call: Sustain was never
        // disabled again and Auto Start was never disabled.
        QVERIFY(Form2->CheckBox2->isEnabled());
        QVERIFY(Form2->CheckBox3->isEnabled());
        QVERIFY(ShowsPicture(QStringLiteral("10s.png")));
    }

    // ---- Side panel ---------------------------------------------------------

    void sidePanelToggles()
    {
        // The offscreen platform's screen is 800 pixels square: beside the
        // main window (x = 580) the sequencer would run off it, so it is
        // moved left until it ends at the screen's right edge.
        QCOMPARE(Form2->screen()->availableGeometry(), QRect(0, 0, 800, 800));
        // The frame is 600 wide and ends at 200 + 600 = 800, the screen's right edge.
        QCOMPARE(Form2->frameGeometry(), QRect(200, 22, 600, 478));
        QCOMPARE(Form2->Button6->text(), QStringLiteral("More >>"));
        QVERIFY(!Form2->Memo1->isVisible());
        QVERIFY(!Form2->Label10->isVisible());
        const int height = Form2->frameGeometry().height();

        Click(Form2->Button6);
        // With the panel open the frame is 765 wide, so the window moves left to 35 to end at 800
        // again.
        QCOMPARE(Form2->frameGeometry(), QRect(35, 22, 765, 478));
        QCOMPARE(Form2->Button6->text(), QStringLiteral("<<Less"));
        QVERIFY(Form2->Memo1->isVisible());
        QVERIFY(Form2->Label10->isVisible());
        QVERIFY(SidePanelShown);

        Click(Form2->Button6);
        // Narrowed where it stands.
        QCOMPARE(Form2->frameGeometry(), QRect(35, 22, 601, 478));
        // The caption returns without the blank that a new window has in it, and the frame is 601
        // wide, not 600. Both are compared exactly.
        QCOMPARE(Form2->Button6->text(), QStringLiteral("More>>"));
        QVERIFY(!Form2->Memo1->isVisible());
        QVERIFY(!Form2->Label10->isVisible());
        QVERIFY(!SidePanelShown);
        QCOMPARE(Form2->frameGeometry().height(), height);
    }

    // ---- Diagram ------------------------------------------------------------

    void diagramPixels_data()
    {
        // On is drawn at y = 25 and Off at y = 75. A step's width is its share of the total times
        // 533, brought to a whole pixel: two equal steps have 266.5 and get 266, three have 177.67
        // and get 178. The leftover is not spread, so the line may end at 532 or 534.
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("path"); // empty: no picture

        const Step on1{"On", "0", "0", "1", "0"};
        const Step off1{"Off", "0", "0", "1", "0"};
        // The drop after a final On step. It is at column 532, the last one in the picture,
        // wherever the line itself ended.
        const QString closing = QStringLiteral(" M532,25 L532,75");

        QTest::newRow("all zero") << QList<Step>{{"On", "0", "0", "0", "0"}, {"Off", "0", "0", "0", "0"}}
                                  << "";
        // 1 s and -2 s add up to -1 s, and without a positive total there is no scale to draw by.
        QTest::newRow("negative total") << QList<Step>{on1, {"Off", "0", "0", "-2", "0"}} << "";
        QTest::newRow("one On") << QList<Step>{{"On", "2", "0", "0", "0"}} << "M0,75 L0,25 L533,25" + closing;
        QTest::newRow("one Off") << QList<Step>{{"Off", "0", "0", "0", "7"}} << "M0,75 L533,75";
        QTest::newRow("On Off") << QList<Step>{on1, off1} << "M0,75 L0,25 L266,25 L266,75 L532,75";
        QTest::newRow("Off On") << QList<Step>{off1, on1} << "M0,75 L266,75 L266,25 L532,25" + closing;
        // Three widths of 178 end at 534, beyond the picture; the pixels outside are lost, but the
        // closing drop still shows.
        QTest::newRow("three equal, clipped")
            << QList<Step>{on1, off1, on1} << "M0,75 L0,25 L178,25 L178,75 L356,75 L356,25 L534,25" + closing;
        QTest::newRow("On On") << QList<Step>{on1, on1} << "M0,75 L0,25 L532,25" + closing;
        // The relay text is compared exactly, so "on" does not raise the line.
        QTest::newRow("Off on Off") << QList<Step>{off1, {"on", "0", "0", "1", "0"}, off1} << "M0,75 L534,75";
        // The path stays low from end to end: after a first step that reads "X", even the On step
        // does not lift it.
        QTest::newRow("X On Off") << QList<Step>{{"X", "0", "0", "1", "0"}, on1, off1} << "M0,75 L534,75";
        // The total is 2 - 1 + 1 = 2 s, so the widths are 533, -266 and 266. The Off line runs
        // back from 533 to 267 and then forward again to 533.
        QTest::newRow("negative step moves left")
            << QList<Step>{{"On", "0", "0", "2", "0"}, {"Off", "0", "0", "-1", "0"}, off1}
            << "M0,75 L0,25 L533,25 L533,75 L267,75 L533,75";
        // 1 ms out of 20.001 s is about 0.03 pixels and gets width 0. The step still appears, as a
        // vertical line up and down at x = 266.
        QTest::newRow("tiny step of width 0") << QList<Step>{{"Off", "0", "0", "10", "0"},
                                                             {"On", "0", "0", "0", "1"},
                                                             {"Off", "0", "0", "10", "0"}}
                                              << "M0,75 L266,75 L266,25 L266,75 L532,75";
    }
    void diagramPixels()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, path);

        QVERIFY(Diagram().isNull());
        Append(std::vector<Step>(steps.begin(), steps.end()));
        QVERIFY(fixture_->errors().empty());
        // For "negative total" the first step alone has a picture, so the second append has to
        // take an existing one away, not merely fail to draw a new one.
        if (path.isEmpty()) {
            QVERIFY(Diagram().isNull());
            return;
        }
        QCOMPARE(Difference(Diagram(), Trace(path)), QString());
    }

    void diagramFollowsInsertAndDelete()
    {
        Append({{"On", "0", "0", "1", "0"}, {"Off", "0", "0", "1", "0"}});
        Form2->SelectRow(1);
        PressAdd({"Off", "0", "0", "1", "0"});
        // Off, On, Off in equal thirds.
        QCOMPARE(Difference(Diagram(), Trace("M0,75 L178,75 L178,25 L356,25 L356,75 L534,75")), QString());
        // Without the last Off two halves of 266 remain, and the On step, now at the end, gets the
        // closing drop.
        Form2->SelectRow(3);
        Click(Form2->Button4);
        QCOMPARE(Difference(Diagram(), Trace("M0,75 L266,75 L266,25 L532,25 M532,25 L532,75")), QString());
    }

    void unreadableCellEmptiesTheDiagram()
    {
        // The table is filled and Button1 disabled on purpose: a delete would normally enable it
        // again, so the button shows later whether the handler ran past the redraw.
        AppendSeconds(24);
        Click(Form2->Button1); // full: the button is now disabled
        QVERIFY(!Diagram().isNull());
        // Hours are read before the seconds of the same step.
        Form2->SetCell(2, 4, QStringLiteral("zz"));
        Form2->SetCell(2, 2, QStringLiteral("abc"));
        // The bad cells alone report nothing, since SetCell does not redraw. The delete does, and
        // it stops at the first cell it cannot read.
        Form2->SelectRow(5);
        Click(Form2->Button4);

        QCOMPARE(fixture_->errors().size(), std::size_t{1});
        QCOMPARE(fixture_->lastError(), QStringLiteral("Step 2 hours: 'abc' is not a valid integer value."));
        QVERIFY(Diagram().isNull());
        // The delete itself stands; what follows the redraw did not run.
        QCOMPARE(Form2->RowCount(), 25);
        // The former step 24 has moved up and has its new label, so both were done before the
        // redraw failed.
        QCOMPARE(Row(23), QStringList({"t23", "Off", "0", "0", "24", "0"}));
        QVERIFY(!Form2->Button1->isEnabled());

        Form2->SetCell(2, 2, QStringLiteral("0"));
        // With the hours mended, the redraw gets as far as the seconds of the same step. Once
        // those are mended too, the picture comes back without a further error.
        Guarded([] { Form2->draw(); });
        QCOMPARE(fixture_->lastError(), QStringLiteral("Step 2 seconds: 'zz' is not a valid integer value."));
        Form2->SetCell(2, 4, QStringLiteral("2"));
        Guarded([] { Form2->draw(); });
        QCOMPARE(fixture_->errors().size(), std::size_t{2});
        QVERIFY(!Diagram().isNull());
    }

    // ---- Upload -------------------------------------------------------------

    void uploadsTwoStepsWithOptions_data()
    {
        QTest::addColumn<int>("option"); // -1 none, else the box
        QTest::addColumn<int>("autoStart");
        QTest::addColumn<int>("sustain");
        QTest::addColumn<int>("repeat");
        QTest::newRow("none") << -1 << 0 << 0 << 0;
        QTest::newRow("Repeat") << 0 << 0 << 0 << 1;
        QTest::newRow("Sustain") << 1 << 0 << 1 << 0;
        QTest::newRow("Auto Start") << 2 << 1 << 0 << 0;
    }
    void uploadsTwoStepsWithOptions()
    {
        QFETCH(int, option);
        QFETCH(int, autoStart);
        QFETCH(int, sustain);
        QFETCH(int, repeat);

        Connect();
        Append({{"On", "0", "0", "1", "0"}, {"Off", "0", "0", "0", "250"}});
        const std::array<QCheckBox *, 3> boxes{Form2->CheckBox1, Form2->CheckBox2, Form2->CheckBox3};
        if (option >= 0)
            Click(boxes[static_cast<std::size_t>(option)]);
        // Old text in the memo shows whether the upload replaces the listing or adds to it.
        Form2->Memo1->setPlainText(QStringLiteral("old listing"));
        const auto before = vhid::Writes().size();

        Click(Form2->Button3);

        QVERIFY(fixture_->errors().empty());
        // A listing line is the state byte, a tab and the length in milliseconds.
        QCOMPARE(MemoLines(Form2->Memo1), QStringList({"1\t1000", "0\t250"}));
        QCOMPARE(SequenceDurations[0], 1000u);
        QCOMPARE(SequenceDurations[1], 250u);
        QCOMPARE(SequenceStates[0], std::uint8_t{1});
        QCOMPARE(SequenceStates[1], std::uint8_t{0});

        const auto writes = vhid::Writes();
        // An upload is three writes: a prologue whose first payload byte is 1, then the two
        // reports of the program, in this order.
        QCOMPARE(writes.size(), before + 3);
        QCOMPARE(writes[before][0], std::uint8_t{0});
        QCOMPARE(writes[before][1], std::uint8_t{1}); // the prologue
        const auto expected = Mode10Reports({1000, 250}, {1, 0}, autoStart, sustain, repeat);
        QCOMPARE(Hex(Payload(writes[before + 1])), Hex(expected[0]));
        QCOMPARE(Hex(Payload(writes[before + 2])), Hex(expected[1]));
    }

    void uploadsFullTable()
    {
        Connect();
        Form2->SelectRow(1);
        std::vector<std::uint32_t> durations;
        std::vector<std::uint8_t> states;
        for (int k = 1; k <= 24; ++k) {
            // Minutes and milliseconds make multi-byte durations.
            Form2->Edit2->setText(QString::number(k));
            // Set explicitly because the window does not start with 0 seconds, which would add to
            // the sums below.
            Form2->Edit3->setText(QStringLiteral("0"));
            Form2->Edit4->setText(QString::number(k));
            Click(Form2->Button1);
            // k minutes and k milliseconds are 60000k + k. The last step has 1440024 ms, which is
            // 0x15f918 and goes out as 18 f9 15 00.
            durations.push_back(static_cast<std::uint32_t>(60001 * k));
            states.push_back(k % 2 == 1 ? 1 : 0);
        }
        Click(Form2->CheckBox3);
        // Left over from an earlier upload: the handler starts from zero.
        SequenceDurations.fill(0xdeadbeef);
        SequenceStates.fill(7);
        const auto before = vhid::Writes().size();

        Click(Form2->Button3);

        QVERIFY(fixture_->errors().empty());
        QStringList listing;
        for (std::size_t i = 0; i < 24; ++i)
            listing << QStringLiteral("%1\t%2").arg(states[i]).arg(durations[i]);
        QCOMPARE(MemoLines(Form2->Memo1), listing);
        // Entries behind the 24 steps must be 0 as well and not hold the values filled in above.
        for (std::size_t i = 0; i < kSequenceEntries; ++i) {
            QCOMPARE(SequenceDurations[i], i < 24 ? durations[i] : 0u);
            QCOMPARE(SequenceStates[i], i < 24 ? states[i] : std::uint8_t{0});
        }
        const auto writes = vhid::Writes();
        QCOMPARE(writes.size(), before + 3);
        QCOMPARE(writes[before][1], std::uint8_t{1});
        const auto expected = Mode10Reports(durations, states, 1, 0, 0);
        QCOMPARE(Hex(Payload(writes[before + 1])), Hex(expected[0]));
        QCOMPARE(Hex(Payload(writes[before + 2])), Hex(expected[1]));
    }

    void uploadsOneStep_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<quint32>("duration");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("cellsAfter"); // h, min, sec, ms

        // A total from 1 to 99 ms is raised to 100. The new value is also written back into the
        // milliseconds cell, so the table shows what was sent.
        QTest::newRow("50 ms floored")
            << Step{"On", "0", "0", "0", "50"} << 100u << 1 << QStringList{"0", "0", "0", "100"};
        // 1000 - 950 leaves 50 ms, which is raised to 100. Only the milliseconds cell is
        // rewritten; the seconds cell still reads 1.
        QTest::newRow("1 s - 950 ms floored")
            << Step{"On", "0", "0", "1", "-950"} << 100u << 1 << QStringList{"0", "0", "1", "100"};
        QTest::newRow("99 ms floored")
            << Step{"Off", "0", "0", "0", "99"} << 100u << 0 << QStringList{"0", "0", "0", "100"};
        QTest::newRow("100 ms kept") << Step{"On", "0", "0", "0", "100"} << 100u << 1
                                     << QStringList{"0", "0", "0", "100"};
        // A total of 0 is not raised: the step goes out with length 0 and its cells stay as they
        // are.
        QTest::newRow("zero kept") << Step{"On", "0", "0", "0", "0"} << 0u << 1
                                   << QStringList{"0", "0", "0", "0"};
        // 3600000 - 3540000 = 60000 ms. A negative part is allowed as long as the total of the
        // step is not below zero.
        QTest::newRow("1 h and -59 min")
            << Step{"Off", "1", "-59", "0", "0"} << 60000u << 0 << QStringList{"1", "-59", "0", "0"};
        // 4294800000 + 120000 + 47000 + 295 = 4294967295, the largest number that 32 bits hold.
        QTest::newRow("the longest") << Step{"On", "1193", "2", "47", "295"} << 4294967295u << 1
                                     << QStringList{"1193", "2", "47", "295"};
        QTest::newRow("state on") << Step{"on", "0", "0", "1", "0"} << 1000u << 0
                                  << QStringList{"0", "0", "1", "0"};
        QTest::newRow("state ON") << Step{"ON", "0", "0", "1", "0"} << 1000u << 0
                                  << QStringList{"0", "0", "1", "0"};
        QTest::newRow("state x") << Step{"x", "0", "0", "1", "0"} << 1000u << 0
                                 << QStringList{"0", "0", "1", "0"};
        QTest::newRow("state empty") << Step{"", "0", "0", "1", "0"} << 1000u << 0
                                     << QStringList{"0", "0", "1", "0"};
    }
    void uploadsOneStep()
    {
        QFETCH(Step, step);
        QFETCH(quint32, duration);
        QFETCH(int, state);
        QFETCH(QStringList, cellsAfter);

        Connect();
        PressAdd(step);
        QCOMPARE(Form2->Cell(1, 1), step.state);
        const QImage diagram = Diagram();
        const auto before = vhid::Writes().size();

        if (step.state != "On" && step.state != "Off")
            fixture_->answerNext(QMessageBox::Yes);
        Click(Form2->Button3);

        QVERIFY(fixture_->errors().empty());
        QCOMPARE(SequenceDurations[0], duration);
        QCOMPARE(int(SequenceStates[0]), state);
        QCOMPARE(MemoLines(Form2->Memo1), QStringList{QStringLiteral("%1\t%2").arg(state).arg(duration)});
        QCOMPARE(Row(1).mid(2), cellsAfter);
        QCOMPARE(Diagram(), diagram); // sending does not redraw

        const auto writes = vhid::Writes();
        QCOMPARE(writes.size(), before + 3);
        const auto expected = Mode10Reports({duration}, {static_cast<std::uint8_t>(state)}, 0, 0, 0);
        QCOMPARE(Hex(Payload(writes[before + 1])), Hex(expected[0]));
        QCOMPARE(Hex(Payload(writes[before + 2])), Hex(expected[1]));
    }

    void badCellStopsBeforeSend()
    {
        Connect();
        // The first upload leaves 3000 in entry 2 and turns the 50 ms cell into 100, so the failed
        // one can be seen to clear old entries and to raise the new 60 ms again.
        Append({{"Off", "0", "0", "0", "50"}, {"On", "0", "0", "2", "0"}, {"Off", "0", "0", "3", "0"}});
        Click(Form2->Button3);
        QCOMPARE(SequenceDurations[2], 3000u);
        const auto sent = vhid::Writes().size();

        Form2->SetCell(1, 5, QStringLiteral("60"));
        // Milliseconds, then seconds, minutes, hours: seconds fail first.
        Form2->SetCell(2, 2, QStringLiteral("yy"));
        Form2->SetCell(2, 4, QStringLiteral("zz"));
        Click(Form2->Button3);

        QCOMPARE(fixture_->errors().size(), std::size_t{1});
        QCOMPARE(fixture_->lastError(), QStringLiteral("Step 2 seconds: 'zz' is not a valid integer value."));
        QCOMPARE(Form2->Label11->text(),
                 QStringLiteral("Nothing sent: Step 2 seconds: 'zz' is not a valid integer value"));
        QCOMPARE(MemoLines(Form2->Memo1), QStringList{"0\t100"});
        QCOMPARE(Form2->Cell(1, 5), QStringLiteral("100"));
        QCOMPARE(SequenceDurations[0], 100u);
        // The state of step 2 was stored before its times were read, so it is 1 while the length
        // stays 0. Step 3 was never reached and has only the cleared values.
        QCOMPARE(SequenceStates[1], std::uint8_t{1});
        QCOMPARE(SequenceDurations[1], 0u);
        QCOMPARE(SequenceDurations[2], 0u);
        QCOMPARE(SequenceStates[2], std::uint8_t{0});
        QCOMPARE(vhid::Writes().size(), sent);
    }

    // A step whose cells come to a total the 32 bits cannot hold is refused,
    // named, and nothing is sent; the steps before it are listed.
    void wrappingStepIsRefused_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("message");
        QTest::newRow("-5 ms") << Step{"Off", "0", "0", "0", "-5"}
                               << QStringLiteral(
                                      "Step 2 (0 h, 0 min, 0 s, -5 ms) comes to -5 ms, below zero");
        // 1194 times 3600000 is 4298400000, above the limit of 4294967295. In 32 bits it would
        // wrap to 3432704 ms, less than an hour.
        QTest::newRow("1194 h") << Step{"On", "1194", "0", "0", "0"}
                                << QStringLiteral("Step 2 (1194 h, 0 min, 0 s, 0 ms) comes to 4298400000 ms, "
                                                  "more than the longest time the timer takes, "
                                                  "1193 h 2 min 47 s 295 ms");
        QTest::newRow("1 s and -1001 ms")
            << Step{"On", "0", "0", "1", "-1001"}
            << QStringLiteral("Step 2 (0 h, 0 min, 1 s, -1001 ms) comes to -1 ms, below zero");
    }
    void wrappingStepIsRefused()
    {
        QFETCH(Step, step);
        QFETCH(QString, message);

        Connect();
        // The bad step stands second, so the listing can show that the step before it was taken
        // and the one after it was not.
        Append({{"On", "0", "0", "1", "0"}, step, {"Off", "0", "0", "1", "0"}});
        const auto before = vhid::Writes().size();

        Click(Form2->Button3);

        QCOMPARE(fixture_->errors().size(), std::size_t{1});
        QCOMPARE(fixture_->lastError(), message + u'.');
        QCOMPARE(Form2->Label11->text(), QStringLiteral("Nothing sent: ") + message);
        QCOMPARE(MemoLines(Form2->Memo1), QStringList{"1\t1000"});
        QCOMPARE(vhid::Writes().size(), before);
        QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    }

    // Steps whose relay text is neither On nor Off: the user is told which,
    // before anything goes out, and may cancel; sent, they go out as Off.
    void relayNeitherOnNorOffIsAskedAbout_data()
    {
        QTest::addColumn<bool>("send");
        QTest::newRow("cancel") << false;
        QTest::newRow("send as Off") << true;
    }
    void relayNeitherOnNorOffIsAskedAbout()
    {
        QFETCH(bool, send);

        Connect();
        // Steps 1 and 3 must both be named in the one question, with their texts, and step 2, a
        // plain On, must not.
        Append({{"on", "0", "0", "1", "0"}, {"On", "0", "0", "2", "0"}, {"Onn", "0", "0", "3", "0"}});
        const auto before = vhid::Writes().size();
        fixture_->answerNext(send ? QMessageBox::Yes : QMessageBox::Cancel);

        Click(Form2->Button3);

        QCOMPARE(fixture_->questions().size(), std::size_t{1});
        const ostrid::QuestionBox &question = fixture_->questions().front();
        QCOMPARE(question.text,
                 QStringLiteral("The relay of step 1 (\"on\") and step 3 (\"Onn\") is neither On "
                                "nor Off: the timer takes them as Off.\n\n"
                                "Send the sequence with them as Off?"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::Cancel);
        // Cancel is the default, so a hasty Enter sends nothing.
        QCOMPARE(question.defaultButton, QMessageBox::Cancel);
        QVERIFY(fixture_->errors().empty());
        // The cells keep their texts either way.
        QCOMPARE(Form2->Cell(1, 1), QStringLiteral("on"));
        QCOMPARE(Form2->Cell(3, 1), QStringLiteral("Onn"));
        const auto writes = vhid::Writes();
        if (!send) {
            QCOMPARE(writes.size(), before);
            QCOMPARE(Form2->Label11->text(), QStringLiteral("Nothing sent: cancelled"));
            return;
        }
        QCOMPARE(writes.size(), before + 3);
        const auto expected = Mode10Reports({1000, 2000, 3000}, {0, 1, 0}, 0, 0, 0);
        QCOMPARE(Hex(Payload(writes[before + 1])), Hex(expected[0]));
        QCOMPARE(Hex(Payload(writes[before + 2])), Hex(expected[1]));
    }

    void badMainWindowFieldStopsAfterListing()
    {
        Connect();
        Append({{"On", "0", "0", "1", "0"}});
        // The upload reads the main window's fields as well, after the steps are stored and listed
        // but before the first write. A bad text there therefore leaves a full listing and an
        // untouched wire.
        Form1->Edit7->setText(QStringLiteral("t2"));
        const auto before = vhid::Writes().size();

        Click(Form2->Button3);

        QCOMPARE(fixture_->lastError(), QStringLiteral("t2 seconds: 't2' is not a valid integer value."));
        QCOMPARE(MemoLines(Form2->Memo1), QStringList{"1\t1000"});
        QCOMPARE(SequenceDurations[0], 1000u);
        QCOMPARE(vhid::Writes().size(), before);
    }

    void uploadWithoutDeviceStillLists()
    {
        Append({{"On", "0", "0", "1", "0"}, {"Off", "0", "0", "0", "20"}});
        // No device was connected. The steps are still read, raised to 100 ms where needed,
        // written back and listed; only the writes are left out, without an error.
        Click(Form2->Button3);
        QVERIFY(fixture_->errors().empty());
        QCOMPARE(MemoLines(Form2->Memo1), QStringList({"1\t1000", "0\t100"}));
        QCOMPARE(SequenceDurations[1], 100u);
        QCOMPARE(Form2->Cell(2, 5), QStringLiteral("100"));
        QVERIFY(vhid::Writes().empty());
    }

    // ---- Memory listing -----------------------------------------------------

    void readbackListsDeviceMemory()
    {
        // The button is hidden and cannot be clicked, so its handler is called directly below.
        QVERIFY(Form2->Button5->isHidden());
        vhid::Memory image{};
        // The cast keeps the low 8 bits: i = 85 gives 0 and i = 86 gives 253. As 3 is odd, the 128
        // listed bytes all differ, so a swapped or repeated byte cannot go unnoticed.
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(255 - 3 * i);
        vhid::SetMemory(image);
        Connect();
        Form2->Memo1->setPlainText(QStringLiteral("old listing"));

        Form2->Button5Click();

        QStringList expected{QStringLiteral("Reading from FLASH: ")};
        // 16 lines of 8 bytes, with a tab after the last byte of a line too. A blank line follows
        // the eighth, which with the heading makes 18 lines.
        for (std::size_t line = 0; line < 16; ++line) {
            QString text;
            for (std::size_t j = 0; j < 8; ++j)
                text += QString::number(image[8 * line + j]) + u'\t';
            expected << text;
            if (line == 7)
                expected << QString();
        }
        const QStringList lines = MemoLines(Form2->Memo1);
        QCOMPARE(lines.size(), 18);
        QCOMPARE(lines.at(1).section(u'\t', 0, 0), QStringLiteral("255"));
        QCOMPARE(lines, expected);
        QVERIFY(FlashImage == image);
        const auto writes = vhid::Writes();
        // Connecting and reading together put exactly two reports on the wire, with 2 and 3 as
        // their first payload bytes.
        QCOMPARE(writes.size(), std::size_t{2});
        QCOMPARE(writes[0][1], std::uint8_t{2});
        QCOMPARE(writes[1][1], std::uint8_t{3});
    }

    void readbackWithoutDeviceListsZeros()
    {
        // Filled with 9 so that the zeros found afterwards must come from the handler and not from
        // a new array.
        FlashImage.fill(9);
        Form2->Button5Click();
        const QStringList lines = MemoLines(Form2->Memo1);
        QCOMPARE(lines.size(), 18);
        QCOMPARE(lines.at(0), QStringLiteral("Reading from FLASH: "));
        const QString zeros = QStringLiteral("0\t").repeated(8);
        for (int i = 1; i < 18; ++i)
            QCOMPARE(lines.at(i), i == 9 ? QString() : zeros);
        QVERIFY(std::all_of(FlashImage.begin(), FlashImage.end(), [](std::uint8_t b) { return b == 0; }));
        QVERIFY(fixture_->errors().empty());
    }
};

// Supplies main() with a QApplication, which the windows need. The .moc file has to be included
// after the class, because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(SequencerTest)
#include "sequencer_test.moc"
