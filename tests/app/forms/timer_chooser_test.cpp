// Connect with more than one timer plugged in: the chooser, driven with real
// keys and clicks over the library's real code on the virtual device, and
// the chosen timer taking the Sends; with one timer Connect is as it always
// was, one search of the system and no question.
#include "TimerChooser.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::TimerChooser;
using ostrid::testing::WindowFixture;

namespace {

// The timer (OT000001 at 1-2, interface 0) and a second one (interface 1).
void PlugTwoTimers(const std::string &serial = "OT000002", const std::string &port = "1-3")
{
    vhid::Plug();
    vhid::AddInterface(vhid::SecondDevicePath(), vhid::TimerDescription(serial, port));
}

void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

// Presses Connect; `act` gets the chooser once it shows, and whether it
// showed at all is the result. A chooser that `act` left open is cancelled,
// so a failing test does not hang.
bool ConnectChoosing(const std::function<void(TimerChooser *)> &act)
{
    bool shown = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *chooser = qobject_cast<TimerChooser *>(QApplication::activeModalWidget());
        if (chooser == nullptr)
            return;
        poll.stop();
        shown = true;
        act(chooser);
        if (chooser->isVisible())
            chooser->reject();
    });
    poll.start();
    Click(Form1->Button1);
    return shown;
}

// The interface that the open write handle belongs to; -1 when none is open.
int ConnectedInterface()
{
    for (int handle = vhid::HandlesOpened(); handle >= 1; --handle)
        if (vhid::CloseCount(handle) == 0)
            return vhid::InterfaceOf(handle);
    return -1;
}

// The interface each written report went to.
std::vector<int> WrittenInterfaces()
{
    std::vector<int> interfaces;
    for (const vhid::Event &event : vhid::Events())
        if (event.kind == vhid::EventKind::Write)
            interfaces.push_back(vhid::InterfaceOf(event.handle));
    return interfaces;
}

QStringList Row(const TimerChooser *chooser, int row)
{
    const QTreeWidgetItem *item = chooser->Timers->topLevelItem(row);
    return {item->text(0), item->text(1), item->text(2)};
}

} // namespace

class TimerChooserTest : public QObject {
    Q_OBJECT

  private slots:
    void oneTimerConnectsWithoutAsking();
    void oneTimerIsOneSearch();
    void refusedOpenIsToldInTheLibrarysWords();
    void chooserListsTheTimersFirstSelected();
    void namesAreShownEscaped();
    void keyboardChoosesAndSendsReachTheChosen();
    void doubleClickChooses();
    void escapeLeavesTheWindowDisconnected();
    void timersSharingASerialAreNamedByPort();
    void environmentChoiceAsksNothing();
    void timerWithoutSerialOrPortIsOpenedByItsPath();

    void cleanup()
    {
        unsetenv("OSTRID_TIMER_SERIAL");
        unsetenv("OSTRID_TIMER_PORT");
    }
};

void TimerChooserTest::oneTimerConnectsWithoutAsking()
{
    WindowFixture fixture;
    vhid::Plug();
    Form1->show();

    QVERIFY(!ConnectChoosing([](TimerChooser *) {}));

    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QVERIFY(Form1->Button2->isEnabled());
    QVERIFY(!Form1->Label15->isVisibleTo(Form1));
    QCOMPARE(ConnectedInterface(), 0);
    // Pressed before the window's first paint, Connect opened the monitor
    // itself: the timer is followed all the same.
    QVERIFY(Form1->Watching());
}

void TimerChooserTest::oneTimerIsOneSearch()
{
    WindowFixture fixture;
    vhid::Plug();
    Form1->show();
    // As the user meets it: painted, with its monitor opened after that.
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QTRY_VERIFY(Form1->Watching());
    const int before = vhid::Enumerations();

    QVERIFY(!ConnectChoosing([](TimerChooser *) {}));

    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    // One search opens it; one more learns the serial and port the window
    // follows it by through unplug and return. No chooser listing.
    QCOMPARE(vhid::Enumerations() - before, 2);
    QCOMPARE(ConnectedInterface(), 0);
}

// Present but not opened: the status line says so, Send stays disabled,
// and the box gives the library's words for it.
void TimerChooserTest::refusedOpenIsToldInTheLibrarysWords()
{
    WindowFixture fixture;
    vhid::Plug();
    vhid::FailOpen(0, ostrid::hid::Access::Write, ostrid::hid::OpenProblem::NoPermission,
                   "Permission denied");
    Form1->show();

    QVERIFY(!ConnectChoosing([](TimerChooser *) {}));

    QCOMPARE(Form1->Label14->text(), QStringLiteral("Not connected"));
    QVERIFY(!Form1->Button2->isEnabled());
    QCOMPARE(Form1->Connection(), nullptr);
    QCOMPARE(fixture.errors().size(), std::size_t{1});
    const QString text = fixture.lastError();
    QVERIFY2(text.startsWith(QStringLiteral("The timer is plugged in, but this user may not open it.\n")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Permission denied")), qPrintable(text));
}

void TimerChooserTest::chooserListsTheTimersFirstSelected()
{
    WindowFixture fixture;
    PlugTwoTimers();
    Form1->show();

    QStringList first;
    QStringList second;
    int selected = -1;
    bool focused = false;
    QVERIFY(ConnectChoosing([&](TimerChooser *chooser) {
        first = Row(chooser, 0);
        second = Row(chooser, 1);
        selected = chooser->Timers->currentIndex().row();
        // The widget that has the keys once the dialog is active.
        focused = chooser->focusWidget() == chooser->Timers;
        QTest::keyClick(chooser->Timers, Qt::Key_Escape);
    }));

    QCOMPARE(first, (QStringList{"OT000001", "1-2", "Ostrid Timer"}));
    QCOMPARE(second, (QStringList{"OT000002", "1-3", "Ostrid Timer"}));
    QCOMPARE(selected, 0);
    QVERIFY(focused);
}

// A serial with a right-to-left override (U+202E) would show "OT-EVIL" as
// something else and turn the text after it around: the chooser and the line
// under Send show it escaped, as ostridctl does.
void TimerChooserTest::namesAreShownEscaped()
{
    WindowFixture fixture;
    PlugTwoTimers("OT-\u202eLIVE", "1-\n3");
    Form1->show();

    QStringList row;
    QVERIFY(ConnectChoosing([&](TimerChooser *chooser) {
        const int other = Row(chooser, 0).at(0) == QLatin1String("OT000001") ? 1 : 0;
        row = Row(chooser, other);
        for (int down = 0; down < other; ++down)
            QTest::keyClick(chooser->Timers, Qt::Key_Down);
        QTest::keyClick(chooser->Timers, Qt::Key_Return);
    }));

    QCOMPARE(row, (QStringList{"OT-\\u202eLIVE", "1-\\n3", "Ostrid Timer"}));
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QCOMPARE(Form1->Label15->text(), QStringLiteral("Timer OT-\\u202eLIVE"));
    QCOMPARE(Form1->Label15->toolTip(), QStringLiteral("Timer OT-\\u202eLIVE"));
    QCOMPARE(ConnectedInterface(), 1);
}

void TimerChooserTest::keyboardChoosesAndSendsReachTheChosen()
{
    WindowFixture fixture;
    PlugTwoTimers();
    Form1->show();

    QVERIFY(ConnectChoosing([](TimerChooser *chooser) {
        QTest::keyClick(chooser->Timers, Qt::Key_Down);
        QTest::keyClick(chooser->Timers, Qt::Key_Return);
    }));

    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QCOMPARE(ConnectedInterface(), 1);
    QVERIFY(Form1->Label15->isVisibleTo(Form1));
    QCOMPARE(Form1->Label15->text(), QStringLiteral("Timer OT000002"));
    // The environment is the program's own again.
    QVERIFY(!qEnvironmentVariableIsSet("OSTRID_TIMER_SERIAL"));
    QVERIFY(!qEnvironmentVariableIsSet("OSTRID_TIMER_PORT"));

    // The main window's Send, the sequencer's and the readback all go there.
    Click(Form1->RadioButtons[5]);
    Click(Form1->Button2);
    Click(Form1->RadioButtons[9]);
    Click(Form2->Button1); // a step: Add with the entry fields' initial texts
    Click(Form2->Button3);
    Form2->Readback();
    QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
    QCOMPARE(WrittenInterfaces(), std::vector<int>(3 + 3 + 2, 1));
}

void TimerChooserTest::doubleClickChooses()
{
    WindowFixture fixture;
    PlugTwoTimers();
    Form1->show();

    QVERIFY(ConnectChoosing([](TimerChooser *chooser) {
        QTreeWidget *list = chooser->Timers;
        const QRect second = list->visualItemRect(list->topLevelItem(1));
        // A double-click is a click and then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    }));

    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QCOMPARE(ConnectedInterface(), 1);
}

void TimerChooserTest::escapeLeavesTheWindowDisconnected()
{
    WindowFixture fixture;
    PlugTwoTimers();
    Form1->show();
    QVERIFY(ConnectChoosing([](TimerChooser *chooser) { QTest::keyClick(chooser->Timers, Qt::Key_Return); }));
    QCOMPARE(ConnectedInterface(), 0);

    // Connect again and cancel: the connection that was is closed.
    QVERIFY(ConnectChoosing([](TimerChooser *chooser) { QTest::keyClick(chooser->Timers, Qt::Key_Escape); }));

    QCOMPARE(Form1->Label14->text(), QStringLiteral("Not connected"));
    QVERIFY(!Form1->Button2->isEnabled());
    QVERIFY(!Form1->Label15->isVisibleTo(Form1));
    QCOMPARE(vhid::OpenHandleCount(), 0);
    QCOMPARE(ConnectedInterface(), -1);
    QVERIFY(fixture.errors().empty());
}

void TimerChooserTest::timersSharingASerialAreNamedByPort()
{
    WindowFixture fixture;
    PlugTwoTimers("OT000001", "1-3");
    Form1->show();

    QVERIFY(ConnectChoosing([](TimerChooser *chooser) {
        QTest::keyClick(chooser->Timers, Qt::Key_Down);
        Click(chooser->Connect);
    }));

    QCOMPARE(ConnectedInterface(), 1);
    QCOMPARE(Form1->Label15->text(), QStringLiteral("Timer at port 1-3"));
}

void TimerChooserTest::environmentChoiceAsksNothing()
{
    WindowFixture fixture;
    PlugTwoTimers();
    Form1->show();
    setenv("OSTRID_TIMER_SERIAL", "OT000002", 1);

    QVERIFY(!ConnectChoosing([](TimerChooser *) {}));

    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QCOMPARE(ConnectedInterface(), 1);
    QCOMPARE(qgetenv("OSTRID_TIMER_SERIAL"), QByteArray("OT000002"));
}

// Beside another timer, one with neither serial nor port: the path it was
// listed with tells it apart, and it is the one opened.
void TimerChooserTest::timerWithoutSerialOrPortIsOpenedByItsPath()
{
    WindowFixture fixture;
    vhid::Plug();
    vhid::AddInterface(vhid::SecondDevicePath(), vhid::TimerDescription("", ""));
    Form1->show();

    QStringList listed;
    QVERIFY(ConnectChoosing([&](TimerChooser *chooser) {
        listed = Row(chooser, 1);
        QTest::keyClick(chooser->Timers, Qt::Key_Down);
        QTest::keyClick(chooser->Timers, Qt::Key_Return);
    }));

    QCOMPARE(listed, (QStringList{"(none)", "(unknown)", "Ostrid Timer"}));
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QCOMPARE(ConnectedInterface(), 1);
    QCOMPARE(Form1->Label15->text(),
             QStringLiteral("Timer at ") + QString::fromStdString(vhid::SecondDevicePath()));
    Click(Form1->Button2);
    QCOMPARE(WrittenInterfaces(), std::vector<int>(3, 1));
    QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
}

QTEST_MAIN(TimerChooserTest)
#include "timer_chooser_test.moc"
