// The windows by keyboard alone: a mode sent with Enter in a time field, a
// six-step sequence typed, added with Enter on the focused Add button and
// sent with Enter, saved and opened again with Ctrl+S and Ctrl+O, the menu
// opened with Alt+F; the Tab order as it was.
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"
#include "ostrid.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::testing::WindowFixture;

namespace {

// The reports a program is, after the prologue, as the library encodes them.
std::vector<QByteArray> Reports(const std::uint8_t (&reports)[3][65])
{
    return {QByteArray(reinterpret_cast<const char *>(reports[1]), 65).toHex(' '),
            QByteArray(reinterpret_cast<const char *>(reports[2]), 65).toHex(' ')};
}

std::vector<QByteArray> SentReports(std::size_t from)
{
    const std::vector<vhid::Report> writes = vhid::Writes();
    std::vector<QByteArray> sent;
    for (std::size_t i = from + 1; i < writes.size(); ++i)
        sent.push_back(QByteArray(reinterpret_cast<const char *>(writes[i].data()), 65).toHex(' '));
    return sent;
}

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Types into the focused field, its old text selected first, then Tab.
void TypeAndTab(const QString &text)
{
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focused, text);
    QTest::keyClick(focused, Qt::Key_Tab);
}

bool Activate(QWidget *window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void enterInATimeFieldSends()
    {
        WindowFixture fixture;
        Form1->show();
        QVERIFY(Activate(Form1));
        vhid::Plug();
        Form1->Button1->setFocus();
        Key(Qt::Key_Return); // Enter on a focused button presses it
        QCOMPARE(Form1->Label14->text(), QStringLiteral("Connected"));

        // Mode 3 by the arrow keys, then its eight fields in Tab order.
        Form1->RadioButtons[0]->setFocus();
        Key(Qt::Key_Down);
        Key(Qt::Key_Down);
        QVERIFY(Form1->RadioButtons[2]->isChecked());
        // Tab leaves the mode buttons from the checked one.
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form1->Edit1);
        for (const char *text : {"0", "0", "2", "0", "0", "0", "0"})
            TypeAndTab(QString::fromLatin1(text));
        QCOMPARE(QApplication::focusWidget(), Form1->Edit8);
        QTest::keyClick(Form1->Edit8, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Form1->Edit8, QStringLiteral("500"));
        const std::size_t before = vhid::Writes().size();

        Key(Qt::Key_Enter);

        QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
        std::uint8_t expected[3][65];
        QCOMPARE(ostrid_encode_mode(3, 2000, 500, expected), OSTRID_OK);
        QCOMPARE(SentReports(before), Reports(expected));
        QVERIFY(Form1->Label16->text().startsWith(QLatin1String("Sent mode 3")));
    }

    void sequenceProgrammedByKeyboardAlone()
    {
        WindowFixture fixture;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Form1->show();
        vhid::Plug();
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        Form1->RadioButtons[9]->click();
        QVERIFY(Activate(Form2));

        // Six steps: the relay, four time fields, Tab to Add, Enter; the
        // focus comes back to the relay box for the next one.
        const QStringList relays{"On", "Off", "On", "Off", "On", "Off"};
        const std::vector<std::uint32_t> durations{1000, 250, 61000, 3600000, 100, 2500};
        Form2->ComboBox2->setFocus();
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(QApplication::focusWidget(), Form2->ComboBox2);
            const std::uint32_t ms = durations[static_cast<std::size_t>(k)];
            TypeAndTab(relays.at(k));
            TypeAndTab(QString::number(ms / 3600000));
            TypeAndTab(QString::number(ms / 60000 % 60));
            TypeAndTab(QString::number(ms / 1000 % 60));
            TypeAndTab(QString::number(ms % 1000));
            QCOMPARE(QApplication::focusWidget(), Form2->Button1);
            Key(Qt::Key_Return);
            QCOMPARE(Form2->RowCount(), k + 3);
        }
        QCOMPARE(Form2->Cell(6, 0), QStringLiteral("t6"));
        QCOMPARE(Form2->Cell(4, 2), QStringLiteral("1"));

        // Enter in a time field sends the sequence.
        const std::size_t before = vhid::Writes().size();
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form2->Edit1);
        Key(Qt::Key_Return);
        QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
        std::vector<ostrid_step> steps;
        for (int k = 0; k < 6; ++k)
            steps.push_back({k % 2 == 0 ? 1 : 0, durations[static_cast<std::size_t>(k)]});
        std::uint8_t expected[3][65];
        QCOMPARE(ostrid_encode_sequence(steps.data(), steps.size(), 0, expected), OSTRID_OK);
        QCOMPARE(SentReports(before), Reports(expected));

        // Ctrl+S saves, Ctrl+O opens; the dialogs choose as the user would.
        const QString path = dir.filePath(QStringLiteral("keys.txt"));
        int dialogs = 0;
        ostrid::SetFileDialogRunner([&](QFileDialog &dialog) {
            ++dialogs;
            dialog.selectFile(path);
            return true;
        });
        QVERIFY(Form2->Unsaved());
        QTest::keyClick(Form2, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(dialogs, 1);
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!Form2->Unsaved());
        QTest::keyClick(Form2, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs, 2);
        QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer -> keys.txt"));
        QCOMPARE(Form2->RowCount(), 8);
        QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));

        // Alt+F opens the File menu.
        QTest::keyClick(Form2, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(Form2->File1->isVisible());
        QTest::keyClick(Form2->File1, Qt::Key_Escape);
        QTRY_VERIFY(!Form2->File1->isVisible());
    }

    // Tab goes through the main window as it always did: from the checked
    // mode to the time fields, Connect, Send and round again.
    void tabOrderStays()
    {
        WindowFixture fixture;
        Form1->show();
        QVERIFY(Activate(Form1));
        vhid::Plug();
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QTest::mouseClick(Form1->RadioButtons[2], Qt::LeftButton);
        Form1->RadioButtons[2]->setFocus();
        const QList<QWidget *> expected{Form1->Edit1,   Form1->Edit2,   Form1->Edit3,          Form1->Edit4,
                                        Form1->Edit5,   Form1->Edit6,   Form1->Edit7,          Form1->Edit8,
                                        Form1->Button1, Form1->Button2, Form1->RadioButtons[2]};
        QStringList seen;
        QStringList names;
        for (QWidget *widget : expected) {
            Key(Qt::Key_Tab);
            seen << QApplication::focusWidget()->objectName();
            names << widget->objectName();
        }
        QCOMPARE(seen, names);
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
