/*
 * Gives each window test both forms over a reset device, recording error boxes and questions
 * instead of showing them, and takes it all down again afterwards.
 */
#include "WindowTestSupport.h"

#include "OstridProgrammer.h"
#include "Program.h"
#include "Timer_main1.h"
#include "VirtualHid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>

namespace ostrid::testing {

WindowFixture::WindowFixture()
{
    CloseDevice();
    vhid::Reset();
    // Set before CreateForms, so that errors raised while the forms are built are recorded too.
    SetErrorPresenter([this](const ErrorBox &box) { errors_.push_back(box); });
    SetQuestionPresenter([this](const QuestionBox &box) {
        questions_.push_back(box);
        if (answers_.empty())
            return box.escapeButton;
        const QMessageBox::StandardButton answer = answers_.front();
        answers_.erase(answers_.begin());
        return answer;
    });
    CreateForms();
}

WindowFixture::~WindowFixture()
{
    // The presenters point to this fixture: they stay until the forms are gone and are cleared
    // before its vectors are.
    DestroyForms();
    SetErrorPresenter({});
    SetQuestionPresenter({});
    SetFileDialogRunner({});
    CloseDevice();
    vhid::Reset();
}

HiddenPicture::HiddenPicture(const QString &name)
    : path_(QDir(QCoreApplication::applicationDirPath()).filePath(name))
{
    QFile::rename(path_, path_ + QStringLiteral(".hidden"));
}

HiddenPicture::~HiddenPicture() { QFile::rename(path_ + QStringLiteral(".hidden"), path_); }

// An empty memo gives one empty line, not an empty list.
QStringList MemoLines(const QPlainTextEdit *memo) { return memo->toPlainText().split(u'\n'); }

} // namespace ostrid::testing
