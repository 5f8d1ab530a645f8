// Shared set-up for the window tests: both windows created as at program
// start, error boxes captured instead of shown, a fresh virtual device.
#pragma once

#include "ErrorReport.h"

#include <QString>

#include <vector>

class QPlainTextEdit;

namespace ostrid::testing {

class WindowFixture {
  public:
    // Creates the forms; the device is reset and unplugged.
    WindowFixture();
    ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // Every box that would have been shown, in order.
    const std::vector<ErrorBox> &errors() const { return errors_; }
    QString lastError() const { return errors_.empty() ? QString() : errors_.back().text; }
    void clearErrors() { errors_.clear(); }

    // Every question that would have been asked, in order; each is answered
    // with the next queued answer, else with its escape button (Cancel, No).
    const std::vector<QuestionBox> &questions() const { return questions_; }
    void answerNext(QMessageBox::StandardButton answer) { answers_.push_back(answer); }

  private:
    std::vector<ErrorBox> errors_;
    std::vector<QuestionBox> questions_;
    std::vector<QMessageBox::StandardButton> answers_;
};

// Moves a picture beside the program away for the lifetime of the object.
class HiddenPicture {
  public:
    explicit HiddenPicture(const QString &name);
    ~HiddenPicture();
    HiddenPicture(const HiddenPicture &) = delete;
    HiddenPicture &operator=(const HiddenPicture &) = delete;

  private:
    QString path_;
};

// The text of every line of a plain-text memo.
QStringList MemoLines(const class QPlainTextEdit *memo);

} // namespace ostrid::testing
