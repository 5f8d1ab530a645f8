// A Send held in the library, its first report not yet out: whatever else
// presses the windows' controls meanwhile (the accessibility interface's
// press action, which input filters never see, or a call from code) starts
// nothing: no second program on the wire, no Connect closing the connection
// under the Send, no change to the step table or to what the Send sends.
// Afterwards every control is as it was before the Send.
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"
#include "ostrid.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::testing::WindowFixture;

namespace {

// Holds each command on the window's connection at its start (the library
// holds the timer then, no report out yet) until released.
class CommandHold {
  public:
    explicit CommandHold(ostrid_timer *timer) : timer_(timer)
    {
        ostrid_on_command_start(timer_, &CommandHold::Started, this);
    }
    // The connection may be gone by now (a window that closed): it is not
    // touched again, and sends nothing more before it goes.
    ~CommandHold() { Release(); }
    CommandHold(const CommandHold &) = delete;
    CommandHold &operator=(const CommandHold &) = delete;

    bool Held()
    {
        const std::lock_guard lock(mutex_);
        return holding_;
    }
    int Starts()
    {
        const std::lock_guard lock(mutex_);
        return starts_;
    }
    void Release()
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    static void Started(void *context)
    {
        auto *hold = static_cast<CommandHold *>(context);
        std::unique_lock lock(hold->mutex_);
        ++hold->starts_;
        hold->holding_ = true;
        // A test that never releases fails on its own checks rather than
        // hanging the run.
        hold->changed_.wait_for(lock, std::chrono::seconds(20), [hold] { return hold->released_; });
        hold->holding_ = false;
    }

    ostrid_timer *timer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
    int starts_ = 0;
};

void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

// The action an assistive technology takes on the button: AT-SPI "press"
// or UI Automation "Invoke" on a push button, "toggle" on a check box or
// radio button.
QString ActionOf(const QAbstractButton *button)
{
    return button->isCheckable() ? QAccessibleActionInterface::toggleAction()
                                 : QAccessibleActionInterface::pressAction();
}

// Whether the accessibility interface offers the button's action: it does
// for an enabled button.
bool ActionOffered(QAbstractButton *button)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    return accessible != nullptr && accessible->actionInterface() != nullptr &&
           accessible->actionInterface()->actionNames().contains(ActionOf(button));
}

// Presses the button as an assistive technology does: through Qt's
// accessibility interface, which no input filter sees. A press that is
// taken up animates a click that comes a moment later: waited for, so that
// whatever it starts has started.
void AccessiblePress(QAbstractButton *button)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible != nullptr && accessible->actionInterface() != nullptr);
    accessible->actionInterface()->doAction(ActionOf(button));
    QVERIFY(QTest::qWaitFor([button] { return !button->isDown(); }));
}

// Runs `whileHeld` once the Send that `press` starts is held in the library,
// then lets it go on; returns when the Send has returned.
void WhileSendHeld(CommandHold &hold, const std::function<void()> &press,
                   const std::function<void()> &whileHeld)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!hold.Held())
            return;
        poll.stop();
        ran = true;
        whileHeld();
        hold.Release();
    });
    poll.start();
    press();
    poll.stop();
    hold.Release();
    QVERIFY2(ran, "the Send was never held");
}

// Every control whose enabled state a Send must leave as it found it.
struct Enabled {
    QList<bool> widgets;
    QList<bool> actions;
    bool operator==(const Enabled &) const = default;
};

Enabled EnabledStates()
{
    Enabled states;
    QList<QWidget *> widgets{Form1->Button1, Form1->Button2, Form1->Edit1, Form1->Edit4, Form1->Edit8};
    for (QRadioButton *button : Form1->RadioButtons)
        widgets << button;
    widgets << Form2->SendInputs();
    for (QWidget *widget : widgets)
        states.widgets << widget->isEnabled();
    for (QAction *action : Form2->SendActions())
        states.actions << action->isEnabled();
    return states;
}

bool AnyEnabled(const QList<QWidget *> &widgets)
{
    for (QWidget *widget : widgets)
        if (widget->isEnabled())
            return true;
    return false;
}

bool Connect()
{
    vhid::Plug();
    Click(Form1->Button1);
    return Form1->Label14->text() == QLatin1String("Connected") && Form1->Connection() != nullptr;
}

} // namespace

class SendingTest : public QObject {
    Q_OBJECT

  private slots:
    void pressesDuringAModeSendStartNothing();
    void pressesDuringASequenceSendStartNothing();
    void closeDuringASendWaitsForIt();
};

void SendingTest::pressesDuringAModeSendStartNothing()
{
    WindowFixture fixture;
    Form1->show();
    QVERIFY(Connect());
    Click(Form1->RadioButtons[2]);
    // The press reaches Send and Connect while nothing runs: a program goes
    // out, and Connect is offered.
    QVERIFY(ActionOffered(Form1->Button2));
    QVERIFY(ActionOffered(Form1->Button1));
    AccessiblePress(Form1->Button2);
    QCOMPARE(vhid::Writes().size(), std::size_t{3});
    const Enabled before = EnabledStates();
    ostrid_timer *connection = Form1->Connection();
    CommandHold hold(connection);

    bool controlsHeld = false;
    bool stillConnected = false;
    std::size_t writesWhileHeld = 0;
    WhileSendHeld(
        hold, [] { Click(Form1->Button2); },
        [&] {
            controlsHeld = !AnyEnabled({Form1->Button1, Form1->Button2, Form1->Edit1, Form1->Edit8,
                                        Form1->RadioButtons[0], Form1->RadioButtons[9]}) &&
                           !ActionOffered(Form1->Button2) && !ActionOffered(Form1->Button1);
            AccessiblePress(Form1->Button2);
            AccessiblePress(Form1->Button1);
            AccessiblePress(Form1->RadioButtons[9]);
            // Past every control: the handlers themselves refuse.
            ostrid::Guarded([] { Form1->Send(); });
            ostrid::Guarded([] { Form1->Button1Click(); });
            writesWhileHeld = vhid::Writes().size();
            stillConnected = Form1->Connection() == connection && vhid::OpenHandleCount() == 2;
        });

    QVERIFY(controlsHeld);
    QVERIFY(stillConnected);
    QCOMPARE(writesWhileHeld, std::size_t{3});
    QCOMPARE(hold.Starts(), 1);
    // One more program, whole: the prologue and its two reports.
    QCOMPARE(vhid::Writes().size(), std::size_t{6});
    QCOMPARE(vhid::Writes().back()[64], std::uint8_t{3});
    QCOMPARE(ostrid::TimerMode, 3);
    QCOMPARE(Form1->Connection(), connection);
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QCOMPARE(EnabledStates(), before);
    QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));

    // Enabled again, and working: the next press sends the next program.
    AccessiblePress(Form1->Button2);
    QCOMPARE(vhid::Writes().size(), std::size_t{9});
    QCOMPARE(hold.Starts(), 2);
}

void SendingTest::pressesDuringASequenceSendStartNothing()
{
    WindowFixture fixture;
    Form1->show();
    QVERIFY(Connect());
    Click(Form1->RadioButtons[9]);
    // Two steps, the second selected for Delete and Copy: 1 s on, 250 ms off.
    Form2->Edit3->setText(QStringLiteral("1"));
    Click(Form2->Button1);
    Form2->Edit3->setText(QStringLiteral("0"));
    Form2->Edit4->setText(QStringLiteral("250"));
    Click(Form2->Button1);
    Form2->SelectRow(2);
    Form2->CheckBox1->click();
    const QList<QStringList> table = [] {
        QList<QStringList> rows;
        for (int row = 0; row < Form2->RowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < 6; ++column)
                cells << Form2->Cell(row, column);
            rows << cells;
        }
        return rows;
    }();
    const Enabled before = EnabledStates();
    CommandHold hold(Form1->Connection());

    bool controlsHeld = false;
    WhileSendHeld(
        hold, [] { Click(Form2->Button3); },
        [&] {
            controlsHeld = !AnyEnabled(Form2->SendInputs()) && !Form2->OpenShow1->isEnabled() &&
                           !Form1->Button1->isEnabled();
            for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
                     Form2->Button3, Form2->Button1, Form2->Button4, Form2->CheckBox1, Form1->Button1})
                AccessiblePress(button);
            Form2->OpenShow1->trigger();
            ostrid::Guarded([] { Form2->Button1Click(); });
            ostrid::Guarded([] { Form2->Button4Click(); });
            ostrid::Guarded([] { Form2->Button3Click(); });
            // What the sequencer keeps for the next Send may change: this
            // one sends the copy it took.
            ostrid::SequenceDurations.fill(0xDEADBEEF);
            ostrid::SequenceStates.fill(7);
        });

    QVERIFY(controlsHeld);
    QCOMPARE(hold.Starts(), 1);
    const auto writes = vhid::Writes();
    QCOMPARE(writes.size(), std::size_t{3});
    vhid::Report first{};
    vhid::Report second{};
    first[1] = 0xE8; // 1000 ms
    first[2] = 0x03;
    first[5] = 0xFA; // 250 ms
    second[33] = 1;
    second[63] = 1; // repeat
    second[64] = 10;
    QCOMPARE(writes[1], first);
    QCOMPARE(writes[2], second);
    for (int row = 0; row < Form2->RowCount(); ++row)
        for (int column = 0; column < 6; ++column)
            QCOMPARE(Form2->Cell(row, column), table.at(row).at(column));
    QCOMPARE(Form2->SelectedRow(), 2);
    QVERIFY(Form2->CheckBox1->isChecked());
    QVERIFY(!Form2->CheckBox2->isChecked());
    QCOMPARE(EnabledStates(), before);
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
}

void SendingTest::closeDuringASendWaitsForIt()
{
    WindowFixture fixture;
    Form1->show();
    QVERIFY(Connect());
    Click(Form1->RadioButtons[1]);
    CommandHold hold(Form1->Connection());

    bool openWhileHeld = false;
    WhileSendHeld(
        hold, [] { Click(Form1->Button2); },
        [&] {
            Form1->close();
            openWhileHeld = Form1->isVisible() && vhid::OpenHandleCount() == 2;
        });

    QVERIFY(openWhileHeld);
    // The whole program went out, and then the window closed, and its
    // connection with it.
    QCOMPARE(vhid::Writes().size(), std::size_t{3});
    QTRY_VERIFY(!Form1->isVisible());
    QCOMPARE(Form1->Connection(), nullptr);
    QCOMPARE(vhid::OpenHandleCount(), 0);
}

QTEST_MAIN(SendingTest)
#include "sending_test.moc"
