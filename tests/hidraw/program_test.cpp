// The program's windows over the shipped library and the real hidapi, against
// the emulated timer, driven with clicks and typing on the offscreen
// platform: Connect, a Send in mode 3 and a sequence upload reach the device
// byte for byte, a Send waits for another program holding the timer, one held
// off past the wait is told and keeps the connection, closing the window
// lets the node go, and with two timers the one chosen takes every Send. The
// window follows its timer: unplugged and plugged back (the emulator's
// SIGUSR1 and SIGUSR2), it tells and connects again; never by itself.
#include "EmulatedDevice.h"
#include "ErrorReport.h"
#include "NodeLock.h"
#include "Program.h"
#include "TimerChooser.h"
#include "TimerPrograms.h"
#include "Timer_main1.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using ostrid::Form1;
using ostrid::Form2;

namespace {

std::string HexText(const devtest::Report &report) { return devtest::Hex(report); }

std::vector<std::string> HexReports(const std::vector<emuhid::Payload> &payloads)
{
    std::vector<std::string> texts;
    for (const emuhid::Payload &payload : payloads)
        texts.push_back(HexText(devtest::ReportOf(payload.data())));
    return texts;
}

void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

void Type(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void TypeAll(const std::vector<QLineEdit *> &edits, const QStringList &texts)
{
    for (std::size_t i = 0; i < edits.size(); ++i)
        Type(edits[i], texts.at(static_cast<qsizetype>(i)));
}

// The program's Mode_3 program with t1 = 1 h and t2 = 100 ms, as the device
// tests expect it.
const devtest::ProgramCase &ModeThree()
{
    for (const devtest::ProgramCase &c : devtest::kPrograms)
        if (std::string(c.name) == "Mode3")
            return c;
    return devtest::kPrograms[0];
}

// Long enough for any run, sanitizers included: an event that is due comes
// well within it, and a test only waits this long when it fails.
constexpr int kEventWaitMs = 20000;
// How long the window is given to take events that must change nothing.
constexpr int kQuietMs = 1000;

} // namespace

class HidrawProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        device_ = std::make_unique<emuhid::EmulatedDevice>();
        QVERIFY2(device_->StartError().empty(), device_->StartError().c_str());
        ostrid::SetErrorPresenter([this](const ostrid::ErrorBox &box) { errors_ << box.text; });
        // Closing with the sequence typed here and not saved asks; the test
        // lets it go.
        ostrid::SetQuestionPresenter([](const ostrid::QuestionBox &) { return QMessageBox::Discard; });
        ostrid::CreateForms();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void connectOpensTheTimersNode()
    {
        Click(Form1->Button1);

        QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
        QVERIFY(Form1->Button2->isEnabled());
        QCOMPARE(device_->Trace(), std::string("O1 O2 O3"));
    }

    void sendInModeThreeWritesItsProgram()
    {
        const std::size_t before = device_->Records().size();
        Click(Form1->RadioButtons[2]);
        TypeAll({Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4, Form1->Edit5, Form1->Edit6,
                 Form1->Edit7, Form1->Edit8},
                {"1", "0", "0", "0", "0", "0", "0", "100"});

        Click(Form1->Button2);

        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
        const std::vector<std::string> writes = HexReports(device_->Writes(before));
        QCOMPARE(writes.size(), std::size_t{3});
        QCOMPARE(writes[0].substr(0, 5), std::string("00 01"));
        QCOMPARE(writes[1], HexText(devtest::HeadReport(ModeThree().report1Head)));
        QCOMPARE(writes[2], HexText(devtest::ReportWith(ModeThree().report2)));
        QCOMPARE(device_->Trace(before), std::string("W1 W1 W1"));
    }

    // Connected, the windows hold no one off; a Send while another program
    // holds the timer waits for it, then goes whole.
    void sendWaitsForAnotherProgramHoldingTheTimer()
    {
        const std::size_t before = device_->Records().size();
        const int other = open("/dev/hidraw1", O_RDWR | O_CLOEXEC);
        QVERIFY(other >= 0);
        QVERIFY(devtest::NodeLock(other, F_WRLCK));
        std::thread holder([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            devtest::NodeLock(other, F_UNLCK);
        });

        Click(Form1->Button2);
        holder.join();
        close(other);

        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
        const std::vector<std::string> writes = HexReports(device_->Writes(before));
        QCOMPARE(writes.size(), std::size_t{3});
        QCOMPARE(writes[1], HexText(devtest::HeadReport(ModeThree().report1Head)));
        QCOMPARE(writes[2], HexText(devtest::ReportWith(ModeThree().report2)));
        QCOMPARE(device_->Trace(before), std::string("O4 W1 W1 W1 C4"));
    }

    // Held past the wait: the window's events go on (timers, painting) under
    // the wait cursor,
    // takes no second Send meanwhile, then says the timer was busy and nothing
    // was sent. Busy is no failed transfer: it stays connected, and the next
    // Send goes out without Connect.
    void busySendIsToldAndKeepsTheConnection()
    {
        const std::size_t before = device_->Records().size();
        const int other = open("/dev/hidraw1", O_RDWR | O_CLOEXEC);
        QVERIFY(other >= 0);
        // Closing the open lets the timer go, also when a check fails.
        const std::unique_ptr<const int, void (*)(const int *)> closer(&other,
                                                                       [](const int *fd) { close(*fd); });
        QVERIFY(devtest::NodeLock(other, F_WRLCK));
        int ticks = 0;
        bool waitCursor = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            ++ticks;
            waitCursor = waitCursor || (QApplication::overrideCursor() != nullptr &&
                                        QApplication::overrideCursor()->shape() == Qt::WaitCursor);
            // A second Send while the first waits.
            if (ticks == 3)
                Click(Form1->Button2);
        });
        watch.start(200);
        errors_.clear();

        Click(Form1->Button2);
        watch.stop();

        QCOMPARE(errors_.size(), qsizetype{1});
        QCOMPARE(errors_.at(0),
                 QStringLiteral("The timer is busy: other programs kept it for longer than 3 s. "
                                "Nothing was sent; Send again when they are done."));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(waitCursor);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
        QVERIFY(device_->Writes(before).empty());

        devtest::NodeLock(other, F_UNLCK);
        errors_.clear();
        Click(Form1->Button2);
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
        const std::vector<std::string> writes = HexReports(device_->Writes(before));
        QCOMPARE(writes.size(), std::size_t{3});
        QCOMPARE(writes[2], HexText(devtest::ReportWith(ModeThree().report2)));
    }

    // The window follows its timer: unplugged, the status turns to "Not
    // connected" and the line says which timer left; plugged back (the same
    // serial and port), the window connects to it again by itself and the
    // next Send goes out.
    void unplugAndReturnAreFollowed()
    {
        QVERIFY(Form1->Watching());
        QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
        errors_.clear();

        QVERIFY(device_->Unplug());
        QTRY_COMPARE_WITH_TIMEOUT(Form1->Label14->text(), QStringLiteral("Not connected"), kEventWaitMs);
        QVERIFY(!Form1->Button2->isEnabled());
        QCOMPARE(Form1->Connection(), nullptr);
        QVERIFY(Form1->WaitingForReturn());
        QVERIFY2(Form1->Label16->text().startsWith(QStringLiteral("The timer OT-000001 was unplugged at ")),
                 qPrintable(Form1->Label16->text()));

        const std::size_t before = device_->Records().size();
        QVERIFY(device_->Replug());
        QTRY_COMPARE_WITH_TIMEOUT(Form1->Label14->text(), QStringLiteral("Connected"), kEventWaitMs);
        QVERIFY(Form1->Button2->isEnabled());
        QVERIFY(!Form1->WaitingForReturn());
        QVERIFY2(Form1->Label16->text().startsWith(
                     QStringLiteral("The timer OT-000001 is back: connected again at ")),
                 qPrintable(Form1->Label16->text()));
        QVERIFY(errors_.isEmpty());

        Click(Form1->RadioButtons[2]);
        Click(Form1->Button2);
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
        const std::vector<std::string> writes = HexReports(device_->Writes(before));
        QCOMPARE(writes.size(), std::size_t{3});
        QCOMPARE(writes[2], HexText(devtest::ReportWith(ModeThree().report2)));
    }

    void sequenceUploadWritesModeTen()
    {
        const std::size_t before = device_->Records().size();
        Click(Form1->RadioButtons[9]);
        QVERIFY(Form2->isVisible());
        Type(Form2->ComboBox2->lineEdit(), QStringLiteral("On"));
        TypeAll({Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4}, {"0", "0", "1", "0"});
        Click(Form2->Button1);
        Type(Form2->ComboBox2->lineEdit(), QStringLiteral("Off"));
        TypeAll({Form2->Edit1, Form2->Edit2, Form2->Edit3, Form2->Edit4}, {"0", "0", "0", "250"});
        Click(Form2->Button1);

        Click(Form2->Button3);

        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
        // 1000 ms On, then 250 ms Off; no option ticked.
        const devtest::Report report1 = devtest::ReportWith({{0, 0xE8}, {1, 0x03}, {4, 0xFA}});
        const devtest::Report report2 = devtest::ReportWith({{32, 1}, {63, 10}});
        const std::vector<std::string> writes = HexReports(device_->Writes(before));
        QCOMPARE(writes.size(), std::size_t{3});
        QCOMPARE(writes[0].substr(0, 5), std::string("00 01"));
        QCOMPARE(writes[1], HexText(report1));
        QCOMPARE(writes[2], HexText(report2));
    }

    void closingTheWindowClosesTheNode()
    {
        const std::size_t before = device_->Records().size();

        Form1->close();

        QCOMPARE(device_->Trace(before), std::string("C1 C2 C3"));
    }

    // Two timers on the bus: Connect asks which, and Send, the sequencer's
    // Send and the readback go to the one chosen, none to the other.
    void chosenTimerTakesEverySend()
    {
        QCOMPARE(device_->Stop(), 0);
        emuhid::Scenario scenario;
        scenario.secondTimer = "OT-000002";
        device_ = std::make_unique<emuhid::EmulatedDevice>(scenario);
        QVERIFY2(device_->StartError().empty(), device_->StartError().c_str());
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));

        bool chose = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, [&] {
            auto *chooser = qobject_cast<ostrid::TimerChooser *>(QApplication::activeModalWidget());
            if (chooser == nullptr)
                return;
            poll.stop();
            chose = chooser->Timers->topLevelItemCount() == 2;
            QTest::keyClick(chooser->Timers, Qt::Key_Down);
            QTest::keyClick(chooser->Timers, Qt::Key_Return);
            if (chooser->isVisible())
                chooser->reject();
        });
        poll.start();
        Click(Form1->Button1);
        QVERIFY(chose);
        QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
        QCOMPARE(Form1->Label15->text(), QStringLiteral("Timer OT-000002"));

        errors_.clear();
        Click(Form1->RadioButtons[2]);
        Click(Form1->Button2);
        Click(Form1->RadioButtons[9]);
        Click(Form2->Button3);
        Form2->Readback();
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
        const std::vector<std::string> writes = HexReports(device_->Writes(0, true));
        QCOMPARE(writes.size(), std::size_t{3 + 3 + 2});
        QCOMPARE(writes[1], HexText(devtest::HeadReport(ModeThree().report1Head)));
        QCOMPARE(writes[2], HexText(devtest::ReportWith(ModeThree().report2)));
        QVERIFY(device_->Writes(0).empty());
        Form1->close();
    }

    // At start-up nothing connects by itself: a timer that leaves and comes
    // back while the window was never connected is left to Connect.
    void nothingConnectsByItself()
    {
        ostrid::DestroyForms();
        QCOMPARE(device_->Stop(), 0);
        device_ = std::make_unique<emuhid::EmulatedDevice>();
        QVERIFY2(device_->StartError().empty(), device_->StartError().c_str());
        ostrid::CreateForms();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // Opened once the window has been painted.
        QTRY_VERIFY_WITH_TIMEOUT(Form1->Watching(), kEventWaitMs);

        QVERIFY(device_->Unplug());
        QVERIFY(device_->Replug());
        // The window takes the events the replug brought, then is looked at.
        QTest::qWait(kQuietMs);
        QCOMPARE(Form1->Label14->text(), QStringLiteral("Not connected"));
        QCOMPARE(Form1->Connection(), nullptr);
        QVERIFY(!Form1->WaitingForReturn());
        QCOMPARE(device_->Trace().find('O'), std::string::npos);

        Click(Form1->Button1);
        QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
        Form1->close();
    }

    void cleanupTestCase()
    {
        ostrid::DestroyForms();
        ostrid::SetErrorPresenter({});
        ostrid::SetQuestionPresenter({});
        QCOMPARE(device_->Stop(), 0);
    }

  private:
    std::unique_ptr<emuhid::EmulatedDevice> device_;
    QStringList errors_;
};

QTEST_MAIN(HidrawProgramTest)
#include "program_test.moc"
