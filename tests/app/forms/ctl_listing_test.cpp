// The command-line tool and the sequencer window on the same sequence files:
// the tool's listing equals the side panel's byte for byte, and the reports
// its dry run shows are the ones the window's Send puts on the wire.
#include "ReportChannel.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <iterator>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::testing::WindowFixture;

namespace {

QByteArray Crlf(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

// The three option lines, then the table with its header, the steps given as
// "<state>|<h>|<min>|<sec>|<ms>" and the blank trailing row.
QByteArray SequenceFile(const QStringList &options, const QStringList &steps)
{
    QStringList lines = options;
    lines << QString::number(steps.size() + 2) << QStringList{"Timing", "Relay", "h", "min", "sec", "ms"};
    for (qsizetype k = 0; k < steps.size(); ++k)
        lines << QStringLiteral("t%1").arg(k + 1) << steps.at(k).split(u'|');
    for (int i = 0; i < 6; ++i)
        lines << QString();
    return Crlf(lines);
}

QString Hex(const vhid::Report &report)
{
    QStringList bytes;
    for (const std::uint8_t byte : report)
        bytes << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(u' ');
}

} // namespace

class CtlListingTest : public QObject {
    Q_OBJECT

  private slots:
    void toolListsAndSendsAsTheSequencerDoes_data();
    void toolListsAndSendsAsTheSequencerDoes();
};

void CtlListingTest::toolListsAndSendsAsTheSequencerDoes_data()
{
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("floored, zero and negative steps")
        << SequenceFile({"1", "0", "0"}, {"On|0|0|1|0", "Off|0|0|2|500", "On|0|0|0|50", "Off|0|0|5|-5",
                                          "On|0|0|0|0", "Off|0|0|1|-950"});
    QTest::newRow("one step, sustain") << SequenceFile({"0", "1", "0"}, {"On|1|2|3|4"});

    // A full table in every form the cells may take: hex and blanks in the
    // numbers, state texts that only "On" counts for, negative cells. A
    // total that would wrap both refuse (main_window_test, sequencer_test,
    // the tool's own tests).
    QStringList full;
    const QStringList states{"On", "Off", "on", "ON", "x", ""};
    const QStringList hours{"0", "1", "$10", " 5", "1000", "+2"};
    for (int k = 0; k < 24; ++k) {
        full << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(states.at(k % states.size()), hours.at(k % hours.size()),
                         QString::number(k * 7 % 60), QString::number(k * 13 % 60), QString::number(k * 37));
    }
    QTest::newRow("24 steps, all options") << SequenceFile({"1", "1", "1"}, full);
    QTest::newRow("repeat and sustain, labels of the file's own")
        << Crlf({"1", "1", "0",  "4",   "Step", "State", "H", "M",   "S", "MS", "x1", "On", "0", "0",
                 "1", "0", "x2", "Off", "0x0",  "0",     "2", "$FF", "",  "",   "",   "",   "",  ""});
}

void CtlListingTest::toolListsAndSendsAsTheSequencerDoes()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sequence.txt"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
    }

    // The tool, as a script runs it.
    QProcess tool;
    tool.start(QStringLiteral(OSTRIDCTL_VIRTUAL),
               {QStringLiteral("sequence"), path, QStringLiteral("--dry-run")});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    const QByteArray printed = tool.readAllStandardOutput();
    QList<QByteArray> lines = printed.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray()); // every line ends in a line break
    QVERIFY(lines.size() > 3);
    const QList<QByteArray> reports = lines.mid(lines.size() - 3);
    const QByteArray listing = lines.mid(0, lines.size() - 3).join('\n') + '\n';

    // The window: mode 10, connected, the file opened through the menu, Send.
    WindowFixture fixture;
    Form1->show();
    QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);
    vhid::Plug();
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));
    ostrid::SetFileDialogRunner([&path](QFileDialog &dialog) {
        dialog.selectFile(path);
        return true;
    });
    Form2->OpenShow1->trigger();
    QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
    // The tool runs in a fresh process: its exchange buffer starts zeroed.
    std::fill(std::begin(ostrid::ReportBuffer), std::end(ostrid::ReportBuffer), std::uint8_t{0});
    // Relay texts neither On nor Off are asked about, and sent as Off.
    fixture.answerNext(QMessageBox::Yes);
    QTest::mouseClick(Form2->Button3, Qt::LeftButton);
    QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));

    QCOMPARE(listing, Form2->Memo1->toPlainText().toUtf8() + '\n');
    const std::vector<vhid::Report> wire = vhid::Writes();
    QCOMPARE(wire.size(), std::size_t{3});
    const char *const names[] = {"the prologue: ", "report 1: ", "report 2: "};
    for (std::size_t i = 0; i < 3; ++i)
        QCOMPARE(QString::fromUtf8(reports.at(static_cast<qsizetype>(i))), names[i] + Hex(wire[i]));
}

QTEST_MAIN(CtlListingTest)
#include "ctl_listing_test.moc"
