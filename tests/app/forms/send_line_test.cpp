// What a Send says on the line of the window that sent it: what went out,
// to which timer and when, or why nothing did; and Send is not left enabled
// where pressing it could do nothing. Real clicks over the library's real
// code on the virtual device.
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::testing::WindowFixture;

namespace {

void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

void SetTexts(const QStringList &texts)
{
    const QList<QLineEdit *> edits{Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4,
                                   Form1->Edit5, Form1->Edit6, Form1->Edit7, Form1->Edit8};
    for (qsizetype i = 0; i < edits.size(); ++i)
        edits[i]->setText(texts.at(i));
}

bool Connect()
{
    vhid::Plug();
    Click(Form1->Button1);
    return Form1->Label14->text() == QLatin1String("Connected");
}

// The line's text with the clock time ("at 18:47:12") as "at <time>"; a
// text without a well-formed time stays as it is, and so fails.
QString WithoutClock(const QLabel *line)
{
    QString text = line->text();
    text.replace(QRegularExpression(QStringLiteral("at \\d\\d:\\d\\d:\\d\\d\\b")),
                 QStringLiteral("at <time>"));
    return text;
}

// The wrapped text fits the line's box at the designed size.
bool Fits(const QLabel *line) { return line->heightForWidth(line->width()) <= line->height(); }

} // namespace

class SendLineTest : public QObject {
    Q_OBJECT

  private slots:
    void sentProgramIsTold_data();
    void sentProgramIsTold();
    void nothingSentIsTold_data();
    void nothingSentIsTold();
    void failedConnectionLeavesNoSendToPress();
    void sequencerTellsItsOwnSend();
    void escapedNameOfTheChosenTimer();
};

void SendLineTest::sentProgramIsTold_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("line");
    const QStringList initial{"0", "0", "2", "0", "0", "0", "1", "0"};
    QTest::newRow("mode 3") << 3 << QStringList{"0", "1", "30", "0", "0", "0", "0", "500"}
                            << "Sent mode 3 (t1 1 min 30 s, t2 500 ms) to OT000001 at <time>";
    QTest::newRow("mode 1, t1 only") << 1 << initial << "Sent mode 1 (t1 2 s) to OT000001 at <time>";
    QTest::newRow("mode 6, no time") << 6 << initial << "Sent mode 6 to OT000001 at <time>";
    QTest::newRow("floored") << 2 << QStringList{"0", "0", "0", "0", "0", "0", "1", "0"}
                             << "Sent mode 2 (t1 100 ms) to OT000001 at <time>";
    QTest::newRow("the longest")
        << 5 << QStringList{"1193", "2", "47", "295", "1193", "2", "47", "295"}
        << "Sent mode 5 (t1 1193 h 2 min 47 s 295 ms, t2 1193 h 2 min 47 s 295 ms) to "
           "OT000001 at <time>";
}

void SendLineTest::sentProgramIsTold()
{
    QFETCH(int, mode);
    QFETCH(QStringList, texts);
    QFETCH(QString, line);

    WindowFixture fixture;
    Form1->show();
    QVERIFY(Connect());
    QCOMPARE(Form1->Label16->text(), QString());
    Click(Form1->RadioButtons[static_cast<std::size_t>(mode - 1)]);
    SetTexts(texts);

    Click(Form1->Button2);

    QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
    QCOMPARE(vhid::Writes().size(), std::size_t{3});
    QCOMPARE(WithoutClock(Form1->Label16), line);
    QVERIFY(Fits(Form1->Label16));
    QCOMPARE(Form1->Label16->geometry(), QRect(7, 156, 93, 132));
    // The status and the layout are as they were.
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QCOMPARE(Form1->frameGeometry(), QRect(10, 22, 570, 479));
    QVERIFY(Form1->Button2->isEnabled());
}

void SendLineTest::nothingSentIsTold_data()
{
    QTest::addColumn<int>("arrange"); // 0 busy, 1 the lock refused, 2 a bad field
    QTest::addColumn<QString>("line");
    QTest::newRow("busy") << 0 << "Nothing sent at <time>: the timer was busy";
    QTest::newRow("lock refused") << 1 << "Nothing sent at <time>: the timer could not be reserved";
    QTest::newRow("bad field") << 2 << "Nothing sent: t1 seconds: 'abc' is not a valid integer value";
}

void SendLineTest::nothingSentIsTold()
{
    QFETCH(int, arrange);
    QFETCH(QString, line);

    WindowFixture fixture;
    Form1->show();
    QVERIFY(Connect());
    Click(Form1->RadioButtons[0]);
    Click(Form1->Button2);
    QVERIFY(Form1->Label16->text().startsWith(QLatin1String("Sent mode 1")));
    if (arrange == 0)
        vhid::HoldLockElsewhere(true);
    else if (arrange == 1)
        vhid::FailLock(ENOLCK);
    else
        Form1->Edit3->setText(QStringLiteral("abc"));

    Click(Form1->Button2);

    QCOMPARE(fixture.errors().size(), std::size_t{1});
    QCOMPARE(vhid::Writes().size(), std::size_t{3});
    QCOMPARE(WithoutClock(Form1->Label16), line);
    // Refused, the connection stays, and so does Send.
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    QVERIFY(Form1->Button2->isEnabled());
}

void SendLineTest::failedConnectionLeavesNoSendToPress()
{
    WindowFixture fixture;
    Form1->show();
    QVERIFY(!Form1->Button2->isEnabled());
    QVERIFY(Connect());
    Click(Form1->RadioButtons[2]);
    vhid::FailWrite(2);

    Click(Form1->Button2);

    QCOMPARE(fixture.errors().size(), std::size_t{1});
    QCOMPARE(WithoutClock(Form1->Label16),
             QStringLiteral("The connection failed at <time> while sending: the timer may not have the whole "
                            "program"));
    QVERIFY(Fits(Form1->Label16));
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Not connected"));
    QCOMPARE(Form1->Connection(), nullptr);
    // Pressing Send could do nothing now: it is not enabled; Connect is.
    QVERIFY(!Form1->Button2->isEnabled());
    QVERIFY(Form1->Button1->isEnabled());

    QVERIFY(Connect());
    QVERIFY(Form1->Button2->isEnabled());
    Click(Form1->Button2);
    QVERIFY(Form1->Label16->text().startsWith(QLatin1String("Sent mode 3")));
}

// The sequencer's Send is told in the sequencer, the main window's line
// left as it was; without a connection it lists the steps and says that
// nothing went out.
void SendLineTest::sequencerTellsItsOwnSend()
{
    WindowFixture fixture;
    Form1->show();
    Click(Form1->RadioButtons[9]);
    Form2->Edit3->setText(QStringLiteral("1"));
    Click(Form2->Button1);
    Click(Form2->Button1);
    Form2->CheckBox1->click();

    Click(Form2->Button3);
    QCOMPARE(Form2->Label11->text(), QStringLiteral("Nothing sent: not connected"));
    QCOMPARE(ostrid::testing::MemoLines(Form2->Memo1).size(), 2);

    QVERIFY(Connect());
    Click(Form2->Button3);

    QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
    QCOMPARE(vhid::Writes().size(), std::size_t{3});
    QCOMPARE(WithoutClock(Form2->Label11),
             QStringLiteral("Sent mode 10 (2 steps, repeat) to OT000001 at <time>"));
    QVERIFY(Fits(Form2->Label11));
    QCOMPARE(Form1->Label16->text(), QString());
}

void SendLineTest::escapedNameOfTheChosenTimer()
{
    WindowFixture fixture;
    // Alone, so Connect asks nothing; its serial turns what follows around.
    vhid::AddInterface(vhid::SecondDevicePath(), vhid::TimerDescription("OT-\u202eLIVE", "1-3"));
    Form1->show();
    Click(Form1->Button1);
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    Click(Form1->RadioButtons[0]);

    Click(Form1->Button2);

    QCOMPARE(WithoutClock(Form1->Label16),
             QStringLiteral("Sent mode 1 (t1 2 s) to OT-\\u202eLIVE at <time>"));
}

QTEST_MAIN(SendLineTest)
#include "send_line_test.moc"
