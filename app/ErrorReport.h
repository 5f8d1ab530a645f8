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

// The message with a full stop appended when its last character sorts after
// '.', captioned with the program file's name without extension.
ErrorBox MakeErrorBox(const QString &message);
void ShowError(const QString &message);

// Runs one handler; an error ends it and is shown, and the program goes on.
void Guarded(const std::function<void()> &handler);

} // namespace ostrid
