// Nothing lost without asking: Save asks before it replaces a file (Qt's own
// question in Qt's dialog), and closing the main window with an edited
// sequence not saved asks whether to save, discard or stay. The boxes are
// the real ones, over their window, answered by a click.
#include "AppError.h"
#include "ErrorReport.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::testing::WindowFixture;

namespace {

// What the box that came up said, over which window, and the button clicked.
struct Answered {
    QString text;
    QWidget *over = nullptr;
    QList<QMessageBox::StandardButton> buttons;
    int boxes = 0;
};

// Answers each message box that comes up while `action` runs with the next
// of `answers`, by a click on that button.
Answered AnswerBoxes(const QList<QMessageBox::StandardButton> &answers, const std::function<void()> &action)
{
    Answered answered;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        answered.text = box->text();
        answered.over = box->parentWidget();
        answered.buttons.clear();
        for (QAbstractButton *button : box->buttons())
            answered.buttons << box->standardButton(button);
        const QMessageBox::StandardButton answer =
            answered.boxes < answers.size() ? answers.at(answered.boxes) : QMessageBox::Cancel;
        ++answered.boxes;
        QTest::mouseClick(box->button(answer), Qt::LeftButton);
    });
    poll.start();
    action();
    poll.stop();
    return answered;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Qt's dialog answered with `path` and no question of its own.
void ChooseIn(const QString &path)
{
    ostrid::SetFileDialogRunner([path](QFileDialog &dialog) {
        dialog.selectFile(path);
        return true;
    });
}

// Qt's dialog accepted on `path` as the user's Save button does it: the
// question about an existing file comes from there.
void AcceptIn(const QString &path)
{
    ostrid::SetFileDialogRunner([path](QFileDialog &dialog) {
        dialog.selectFile(path);
        // The dialog's own accept, which its Save button runs.
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
        return dialog.result() == QDialog::Accepted;
    });
}

void AddStep()
{
    Form2->Edit3->setText(QStringLiteral("2"));
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);
}

} // namespace

class QuestionsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { ostrid::SetQuestionPresenter({}); }

    void saveAsksBeforeReplacing_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("replace") << true;
        QTest::newRow("keep") << false;
    }
    void saveAsksBeforeReplacing()
    {
        QFETCH(bool, replace);
        WindowFixture fixture;
        ostrid::SetQuestionPresenter({});
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("kept.txt"));
        WriteFile(path, "the user's own file\r\n");
        Form1->show();
        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);
        AddStep();
        AcceptIn(path);

        const Answered answered =
            AnswerBoxes({replace ? QMessageBox::Yes : QMessageBox::No}, [] { Form2->SaveShow1->trigger(); });

        QCOMPARE(answered.boxes, 1);
        QVERIFY2(answered.text.contains(QStringLiteral("kept.txt already exists")),
                 qPrintable(answered.text));
        QVERIFY(fixture.errors().empty());
        QCOMPARE(ReadFile(path) == "the user's own file\r\n", !replace);
        QCOMPARE(Form2->Unsaved(), !replace);

        // A new name is saved without a question.
        const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
        AcceptIn(fresh);
        QCOMPARE(AnswerBoxes({}, [] { Form2->SaveShow1->trigger(); }).boxes, 0);
        QVERIFY(QFileInfo::exists(fresh));
    }

    void closingWithAnUnsavedSequenceAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("save") << int(QMessageBox::Save) << true << true;
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << false;
        QTest::newRow("stay") << int(QMessageBox::Cancel) << false << false;
    }
    void closingWithAnUnsavedSequenceAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        WindowFixture fixture;
        ostrid::SetQuestionPresenter({});
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("closing.txt"));
        ChooseIn(path);
        Form1->show();
        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);
        AddStep();

        bool closing = true;
        const Answered answered = AnswerBoxes({static_cast<QMessageBox::StandardButton>(answer)},
                                              [&] { closing = Form1->close(); });

        QCOMPARE(answered.boxes, 1);
        QCOMPARE(answered.text,
                 QStringLiteral("The timing sequence has changes that are not saved. Save them "
                                "before the program closes?"));
        QCOMPARE(answered.over, static_cast<QWidget *>(Form1));
        QCOMPARE(answered.buttons.size(), 3);
        QCOMPARE(closing, closed);
        QCOMPARE(Form1->isVisible(), !closed);
        QCOMPARE(QFileInfo::exists(path), saved);
        QVERIFY(fixture.errors().empty());
    }

    // An error box opens over the window the user works in, and goes with it.
    void errorBoxOpensOverItsWindow()
    {
        WindowFixture fixture;
        ostrid::SetErrorPresenter({});
        Form1->show();
        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);
        Form2->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        Form2->Edit3->setText(QStringLiteral("1"));
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
        Form2->SetCell(1, 4, QStringLiteral("x"));

        const Answered answered = AnswerBoxes({QMessageBox::Ok}, [] { Form2->Button3->click(); });

        QCOMPARE(answered.boxes, 1);
        QCOMPARE(answered.text, QStringLiteral("Step 1 seconds: 'x' is not a valid integer value."));
        QVERIFY(answered.over != nullptr);
        QCOMPARE(answered.over->window(), static_cast<QWidget *>(Form2));
        // Gone with its answer: nothing of it is left over the windows.
        QCOMPARE(Form2->findChildren<QMessageBox *>().size(), 0);
    }

    // With no window active (a desktop without a window manager), an error
    // box still opens over the program's window, not alone in the middle of
    // the screen.
    void errorBoxWithNoWindowActiveOpensOverTheMainWindow()
    {
        WindowFixture fixture;
        ostrid::SetErrorPresenter({});
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QApplication::setActiveWindow(nullptr);
        QCOMPARE(QApplication::activeWindow(), nullptr);

        const Answered answered = AnswerBoxes(
            {QMessageBox::Ok}, [] { ostrid::Guarded([] { throw ostrid::AppError(QStringLiteral("x")); }); });

        QCOMPARE(answered.boxes, 1);
        QCOMPARE(answered.over, static_cast<QWidget *>(Form1));
    }

    // A file dialog accepted while its name field's completion list shows
    // leaves no list behind over the sequencer, where it would take the
    // next click (a Send that then does nothing).
    void fileDialogLeavesNoPopupBehind()
    {
        WindowFixture fixture;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sequence.txt"));
        WriteFile(
            path,
            "0\r\n0\r\n0\r\n3\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\nt1\r\nOn\r\n0\r\n0\r\n1\r\n0\r\n"
            "\r\n\r\n\r\n\r\n\r\n\r\n");
        bool listed = false;
        ostrid::SetFileDialogRunner([&](QFileDialog &dialog) {
            dialog.setDirectory(dir.path());
            dialog.show();
            auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (name == nullptr)
                return false;
            dialog.activateWindow();
            if (!QTest::qWaitForWindowActive(&dialog))
                return false;
            name->setFocus();
            // Typed once the folder has been read, as a user types: then
            // the completion list comes.
            QCompleter *completer = name->completer();
            if (completer == nullptr)
                return false;
            for (int typed = 0; typed < 50 && !listed; ++typed) {
                name->clear();
                QTest::keyClicks(name, QStringLiteral("seq"));
                listed = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 100);
            }
            // The rest of the name typed, the list still showing it.
            QTest::keyClicks(name, QStringLiteral("uence.txt"));
            QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
            return dialog.result() == QDialog::Accepted;
        });
        Form1->show();
        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);

        Form2->OpenShow1->trigger();

        QVERIFY2(listed, "the name field's completion list never showed");
        QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer -> sequence.txt"));
        QCOMPARE(Form2->Edit3->isEnabled(), true);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        const QString error = fixture.errors().empty() ? QString() : fixture.errors().front().text;
        QVERIFY2(fixture.errors().empty(), qPrintable(error));
    }

    // Saved, or opened, the sequence closes without a question.
    void savedSequenceClosesWithoutAsking()
    {
        WindowFixture fixture;
        ostrid::SetQuestionPresenter({});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.txt"));
        ChooseIn(path);
        Form1->show();
        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);
        AddStep();
        Form2->SaveShow1->trigger();
        QVERIFY(!Form2->Unsaved());
        Form2->CheckBox1->click();
        QVERIFY(Form2->Unsaved());
        Form2->OpenShow1->trigger();
        QVERIFY(!Form2->Unsaved());

        bool closing = false;
        QCOMPARE(AnswerBoxes({}, [&] { closing = Form1->close(); }).boxes, 0);
        QVERIFY(closing);
    }
};

QTEST_MAIN(QuestionsTest)
#include "questions_test.moc"
