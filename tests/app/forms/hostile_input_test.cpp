// Hostile texts as users meet them: sequence files and typed fields holding
// markup, format placeholders, ampersands, foreign letters and endless
// tokens. The program's own message box must show them as plain characters,
// quoted exactly (or visibly cut), in a box no wider than the screen.
#include "ErrorReport.h"
#include "MessageText.h"
#include "SequenceFormat.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::testing::WindowFixture;

namespace {

// What a real message box showed while it was up.
struct ShownBox {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    int width = 0;
    int screenWidth = 0;
    int labelWidth = 0;
    int longestWordWidth = 0; // what no line break can make narrower
};

// Runs `action` with the program's own message boxes, as a user gets them:
// each box is read while it is up and closed with its OK button.
std::vector<ShownBox> RealBoxes(const std::function<void()> &action)
{
    ostrid::SetErrorPresenter({});
    std::vector<ShownBox> shown;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (label == nullptr)
            return;
        int longestWord = 0;
        for (const QString &word : label->text().split(u' '))
            longestWord = std::max(longestWord, label->fontMetrics().horizontalAdvance(word));
        shown.push_back({box->windowTitle(), label->text(), label->textFormat(), box->frameGeometry().width(),
                         box->screen()->availableGeometry().width(), label->width(), longestWord});
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    action();
    poll.stop();
    return shown;
}

void Choose(const QString &path)
{
    ostrid::SetFileDialogRunner([path](QFileDialog &dialog) {
        dialog.selectFile(path);
        return true;
    });
}

void Open(const QString &path)
{
    Choose(path);
    Form2->OpenShow1->trigger();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Both windows shown in mode 10, as the sequencer is used.
void ShowSequencer()
{
    Form1->show();
    QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);
}

const QString kMarkup = QStringLiteral("<h1>Big</h1><a href=\"file:///etc/passwd\">https://example.org/</a>"
                                       "<img src=\"/usr/share/pixmaps/debian-logo.png\">");

constexpr int kQuoted = static_cast<int>(ostrid::core::kQuotedTextLimit);

} // namespace

class HostileInputTest : public QObject {
    Q_OBJECT

  private slots:
    void markupInAFileIsShownAsCharacters()
    {
        WindowFixture fixture;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rig.txt"));
        WriteFile(path, kMarkup.toLatin1() + "\r\n0\r\n0\r\n2\r\n");
        ShowSequencer();

        const auto boxes = RealBoxes([&] { Open(path); });
        QCOMPARE(boxes.size(), std::size_t{1});
        QVERIFY2(Qt::mightBeRichText(boxes[0].text), "the text is one Qt would take for rich text");
        QCOMPARE(boxes[0].format, Qt::PlainText);
        // Longer than a message quotes: cut, and the cut is marked.
        QCOMPARE(boxes[0].text,
                 "'" + kMarkup.left(kQuoted) + QStringLiteral("\u2026' is not a valid integer value."));
        QCOMPARE(boxes[0].title, QCoreApplication::applicationName());
    }

    void markupTypedIntoAFieldIsShownAsCharacters()
    {
        WindowFixture fixture;
        vhid::Plug();
        Form1->show();
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        const QString typed = QStringLiteral("<b>5</b><a href=\"x\">%1</a>&amp;");
        QTest::keyClick(Form1->Edit4, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Form1->Edit4, typed);

        const auto boxes = RealBoxes([] { QTest::mouseClick(Form1->Button2, Qt::LeftButton); });
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes[0].format, Qt::PlainText);
        QCOMPARE(boxes[0].text, "t1 milliseconds: '" + typed + "' is not a valid integer value.");
        QVERIFY(vhid::Writes().empty());
    }

    void anEndlessTokenIsCutSoTheBoxFitsTheScreen()
    {
        WindowFixture fixture;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.txt"));
        const QByteArray token(1000, 'W');
        WriteFile(path, "0\r\n0\r\n0\r\n3\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\nt1\r\nOn\r\n" +
                            token + "\r\n0\r\n0\r\n0\r\n");
        ShowSequencer();

        const auto boxes = RealBoxes([&] { Open(path); });
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes[0].text, "Step 1 hours: '" + QString(kQuoted, u'W') +
                                    QStringLiteral("\u2026' is not a valid integer value."));
        QVERIFY2(boxes[0].width <= boxes[0].screenWidth,
                 qPrintable(QStringLiteral("%1 > %2").arg(boxes[0].width).arg(boxes[0].screenWidth)));
        QVERIFY2(boxes[0].longestWordWidth <= boxes[0].labelWidth, "the quoted text is not clipped");
    }

    void userTextInMessagesIsNeverSubstituted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("percent placeholders") << QStringLiteral("run%2%3.txt");
        QTest::newRow("one and two") << QStringLiteral("%1 and %2.txt");
        QTest::newRow("ampersands") << QStringLiteral("A&B && C&.txt");
        QTest::newRow("foreign letters") << QStringLiteral("Прогон ü 雨%1.txt");
    }

    void userTextInMessagesIsNeverSubstituted()
    {
        QFETCH(QString, name);
        WindowFixture fixture;
        QTemporaryDir dir;
        ShowSequencer();

        // A refused file names itself; the caption stays as it was.
        const QString refused = dir.filePath(name);
        WriteFile(refused, "0\r\n0\r\n0\r\n27\r\n");
        const QString caption = Form2->windowTitle();
        Open(refused);
        QCOMPARE(Form2->windowTitle(), caption);
        QCOMPARE(fixture.lastError(), "\"" + name +
                                          "\" cannot be opened as a sequence: its row count is 27, but a "
                                          "sequence table has 2 to 26 rows.");

        // A missing file, and a save into a folder that is a plain file.
        Open(dir.filePath(QStringLiteral("gone/") + name));
        QCOMPARE(fixture.lastError(), "Cannot open file \"" + name + "\": No such file or directory.");
        Choose(refused + QStringLiteral("/") + name);
        Form2->SaveShow1->trigger();
        QCOMPARE(fixture.lastError(), "Cannot save file \"" + name + "\": Not a directory.");

        // A time cell holding the name's text is quoted as it stands.
        const QString cells = dir.filePath(QStringLiteral("cells.txt"));
        WriteFile(cells, "0\r\n0\r\n0\r\n3\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\nt1\r\nOn\r\n" +
                             name.toLatin1() + "\r\n0\r\n0\r\n0\r\n");
        Open(cells);
        QCOMPARE(fixture.lastError(), "Step 1 hours: '" + QString::fromLatin1(name.toLatin1()) +
                                          "' is not a valid integer value.");

        // A file of that name that opens: the caption names it as it stands.
        WriteFile(
            refused,
            "0\r\n0\r\n0\r\n3\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\nt1\r\nOn\r\n0\r\n0\r\n1\r\n0\r\n"
            "\r\n\r\n\r\n\r\n\r\n\r\n");
        Open(refused);
        QCOMPARE(Form2->windowTitle(), "Timing Sequencer -> " + name);
    }

    void theLongestStateTextTheFieldTakesComesBackFromItsFile()
    {
        // The state field stops at the longest line a sequence file may
        // hold, so a typed step can always be saved and opened again.
        WindowFixture fixture;
        QTemporaryDir dir;
        ShowSequencer();
        const int limit = static_cast<int>(ostrid::core::kMaxLineBytes);
        QTest::keyClick(Form2->ComboBox2, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Form2->ComboBox2, QString(limit + 10, u'q'));
        QCOMPARE(Form2->ComboBox2->currentText(), QString(limit, u'q'));
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);

        const QString path = dir.filePath(QStringLiteral("long state.txt"));
        Choose(path);
        Form2->SaveShow1->trigger();
        Form2->SelectRow(1);
        QTest::mouseClick(Form2->Button4, Qt::LeftButton);
        QCOMPARE(Form2->RowCount(), 2);
        Open(path);
        QCOMPARE(fixture.errors().size(), std::size_t{0});
        QCOMPARE(Form2->RowCount(), 3);
        QCOMPARE(Form2->Cell(1, 1), QString(limit, u'q'));
    }
};

QTEST_MAIN(HostileInputTest)
#include "hostile_input_test.moc"
