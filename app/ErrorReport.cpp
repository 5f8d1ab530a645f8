#include "ErrorReport.h"

#include "AppError.h"
#include "CoreError.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

namespace ostrid {

namespace {

ErrorPresenter &Presenter()
{
    static ErrorPresenter presenter;
    return presenter;
}

QuestionPresenter &Questions()
{
    static QuestionPresenter presenter;
    return presenter;
}

} // namespace

void SetQuestionPresenter(QuestionPresenter presenter) { Questions() = std::move(presenter); }

QWidget *BoxParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    // No window is active (a desktop without a window manager, or the focus
    // elsewhere): the program's first shown window, so that the box still
    // comes up over it and not in the middle of the screen.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Window)
            return window;
    return nullptr;
}

QMessageBox::StandardButton Ask(QWidget *parent, const QuestionBox &question)
{
    if (Questions())
        return Questions()(question);
    QMessageBox box(QMessageBox::Question, question.caption, question.text, question.buttons,
                    parent != nullptr ? parent->window() : BoxParent());
    box.setObjectName(QStringLiteral("Question"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(question.defaultButton);
    box.setEscapeButton(question.escapeButton);
    box.exec();
    const auto pressed = box.standardButton(box.clickedButton());
    return pressed == QMessageBox::NoButton ? question.escapeButton : pressed;
}

void SetErrorPresenter(ErrorPresenter presenter) { Presenter() = std::move(presenter); }

QString BoxCaption() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

ErrorBox MakeErrorBox(const QString &message)
{
    QString text = message;
    if (!text.isEmpty() && text.back() > QChar(u'.'))
        text += u'.';
    return {BoxCaption(), text, QMessageBox::Critical};
}

void ShowError(const QString &message)
{
    const ErrorBox box = MakeErrorBox(message);
    if (Presenter()) {
        Presenter()(box);
        return;
    }
    // Over the window the user works in, so that it comes up there and
    // goes with it.
    QMessageBox dialog(box.icon, box.caption, box.text, QMessageBox::Ok, BoxParent());
    // Messages quote file lines, cells and typed fields; Qt would guess rich
    // text from tags in them and show headings, pictures and live links.
    dialog.setTextFormat(Qt::PlainText);
    dialog.exec();
}

void Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const AppError &error) {
        ShowError(error.message());
    } catch (const core::Error &error) {
        ShowError(QString::fromStdString(error.message()));
    } catch (const std::exception &error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace ostrid
