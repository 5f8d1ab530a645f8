// A run of the program's windows with a fresh home and configuration folder:
// both file dialogs used and cancelled, the windows closed, the application
// ended. The configuration folder stays empty: the program keeps nothing
// between runs, while within the run the dialogs remember the last name.
#include "Timer_main1.h"
#include "Unit1.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

using ostrid::Form1;
using ostrid::Form2;

namespace {

QString g_configFolder;

QString Canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The user's next key in `dialog` towards the answer `typed`, looked for
// again before each key: the dialog fills the name field from its list once
// it has read the folder, which can overwrite what was typed, and the first
// Enter or Escape can go to the field's completion list, which takes it and
// closes.
void PressNextKey(QFileDialog *dialog, const QString &typed)
{
    QWidget *list = QApplication::activePopupWidget();
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (typed.isEmpty() || name == nullptr) {
        QTest::keyClick(list != nullptr ? list : dialog, Qt::Key_Escape);
    } else if (name->text() != typed) {
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, typed);
    } else {
        QTest::keyClick(list != nullptr ? list : name, Qt::Key_Return);
    }
}

// Answers the next file dialog as the user does: with a typed name and
// Enter, or with Escape when `typed` is empty. `offered`, when given, receives
// the folder the dialog showed.
void AnswerNextDialog(const QString &typed, QString *offered = nullptr)
{
    auto *poll = new QTimer;
    auto dialog = std::make_shared<QPointer<QFileDialog>>();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, typed, offered, dialog] {
        if (*dialog == nullptr) {
            *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (*dialog == nullptr)
                return;
            // Stopped at once: the same dialog comes back for the next answer.
            QObject::connect(*dialog, &QDialog::finished, poll, [poll] {
                poll->stop();
                poll->deleteLater();
            });
            if (offered != nullptr)
                *offered = QFileInfo((*dialog)->directory().absolutePath()).canonicalFilePath();
        }
        if (QApplication::activeModalWidget() == *dialog)
            PressNextKey(*dialog, typed);
    });
    poll->start(10);
}

} // namespace

class DialogSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void dialogsLeaveNoSettings()
    {
        QVERIFY(Entries(g_configFolder).isEmpty());
        QTemporaryDir files;
        QVERIFY(files.isValid());
        const QString path = files.filePath(QStringLiteral("run.txt"));
        {
            ostrid::testing::WindowFixture fixture;
            Form1->show();
            QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton, {}, QPoint(6, 8));
            QVERIFY(Form2->isVisible());
            QTest::mouseClick(Form2->Button1, Qt::LeftButton);

            AnswerNextDialog(QString());
            Form2->SaveShow1->trigger();
            QVERIFY(!QFileInfo::exists(path));
            AnswerNextDialog(path);
            Form2->SaveShow1->trigger();
            QVERIFY(QFileInfo::exists(path));

            AnswerNextDialog(QString());
            Form2->OpenShow1->trigger();
            QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer"));
            AnswerNextDialog(path);
            Form2->OpenShow1->trigger();
            QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer -> run.txt"));

            // Within the run both dialogs offer the name chosen last.
            QCOMPARE(Form2->SaveDialog1()->selectedFiles().value(0), path);
            QCOMPARE(Form2->OpenDialog1()->selectedFiles().value(0), path);
            QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
        }
        // The windows and their dialogs are gone.
        QCOMPARE(Entries(g_configFolder), QStringList());
    }

    // Started from a folder of the user's, the dialogs offer that folder, not
    // the program's own, where the pictures are; after that, the folder of
    // the file chosen last in either. The working folder never changes.
    void dialogsStartInTheFolderStartedFrom()
    {
        QTemporaryDir started;
        QTemporaryDir elsewhere;
        QVERIFY(started.isValid() && elsewhere.isValid());
        const QString programFolder = Canonical(QCoreApplication::applicationDirPath());
        QVERIFY(QDir::setCurrent(started.path()));
        {
            ostrid::testing::WindowFixture fixture;
            QCOMPARE(Canonical(QDir::currentPath()), Canonical(started.path()));
            Form1->show();
            QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton, {}, QPoint(6, 8));
            QVERIFY(Form2->isVisible());
            QTest::mouseClick(Form2->Button1, Qt::LeftButton);

            // A bare name is saved into the folder the program was started from.
            QString offered;
            AnswerNextDialog(QStringLiteral("first"), &offered);
            Form2->SaveShow1->trigger();
            QCOMPARE(offered, Canonical(started.path()));
            QVERIFY(QFileInfo::exists(QDir(started.path()).filePath(QStringLiteral("first.TXT"))));
            offered.clear();
            AnswerNextDialog(QStringLiteral("first.TXT"), &offered);
            Form2->OpenShow1->trigger();
            QCOMPARE(offered, Canonical(started.path()));
            QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer -> first.TXT"));

            // A file saved elsewhere: the open dialog offers its folder next.
            AnswerNextDialog(QDir(elsewhere.path()).filePath(QStringLiteral("second")));
            Form2->SaveShow1->trigger();
            QVERIFY(QFileInfo::exists(QDir(elsewhere.path()).filePath(QStringLiteral("second.TXT"))));
            offered.clear();
            AnswerNextDialog(QStringLiteral("second.TXT"), &offered);
            Form2->OpenShow1->trigger();
            QCOMPARE(offered, Canonical(elsewhere.path()));
            QCOMPARE(Form2->windowTitle(), QStringLiteral("Timing Sequencer -> second.TXT"));

            // The pictures were found all along, and nothing went beside them.
            QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
            QCOMPARE(Canonical(QDir::currentPath()), Canonical(started.path()));
            QVERIFY(!QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("first.TXT"))));
        }
    }
};

int main(int argc, char *argv[])
{
    // A fresh home and configuration folder, set before Qt looks for them.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    const QString home = scratch.filePath(QStringLiteral("home"));
    g_configFolder = QDir(home).filePath(QStringLiteral(".config"));
    QDir().mkpath(g_configFolder);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_configFolder));

    int result = 0;
    {
        QApplication app(argc, argv);
        DialogSettingsTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    // Nothing is written when the application ends either, neither in the
    // configuration folder nor elsewhere in the home folder (Qt's own
    // fallback, ~/.config, is the configuration folder here).
    const QStringList left = Entries(g_configFolder);
    if (!left.isEmpty()) {
        std::fprintf(stderr, "FAIL: the run left %s in its configuration folder\n",
                     qPrintable(left.join(QStringLiteral(", "))));
        return 1;
    }
    const QStringList inHome = Entries(home);
    if (inHome != QStringList{QStringLiteral(".config")}) {
        std::fprintf(stderr, "FAIL: the run left %s in its home folder\n",
                     qPrintable(inHome.join(QStringLiteral(", "))));
        return 1;
    }
    return result;
}

#include "settings_test.moc"
