// Turns a failed handler step into the user's message box. Errors never unwind
// through Qt's frames: every entry point from Qt runs its handler through
// Guarded().
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace ostrid {

struct ErrorBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

// Shows the box modally unless a test has put its own presenter in place.
using ErrorPresenter = std::function<void(const ErrorBox &)>;
void SetErrorPresenter(ErrorPresenter presenter);

// Boxes open over the window the user is working in: the active modal
// dialog, else the active window, else (none active) the first shown one.
QWidget *BoxParent();

// The boxes' caption: the program file's name without extension.
QString BoxCaption();

// The message with a full stop appended when its last character sorts after
// '.', captioned with the program file's name without extension.
ErrorBox MakeErrorBox(const QString &message);
void ShowError(const QString &message);

// A question with buttons, asked over a window before something is done
// that the user may not want: sending steps as Off, replacing a file,
// closing with an unsaved sequence.
struct QuestionBox {
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton escapeButton; // what closing the box answers
};

// Answers questions instead of the user where a test has put one in place.
using QuestionPresenter = std::function<QMessageBox::StandardButton(const QuestionBox &)>;
void SetQuestionPresenter(QuestionPresenter presenter);

// Asks modally over `parent` (its window); the button pressed.
QMessageBox::StandardButton Ask(QWidget *parent, const QuestionBox &question);

// Runs one handler; an error ends it and is shown, and the program goes on.
void Guarded(const std::function<void()> &handler);

} // namespace ostrid
