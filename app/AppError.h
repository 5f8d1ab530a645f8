// The program's one error type: raised where a handler step fails, caught
// where Qt calls into our code, and shown to the user there.
#pragma once

#include <QString>

#include <exception>

namespace ostrid {

class AppError : public std::exception {
  public:
    explicit AppError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

  private:
    QString message_;
    QByteArray utf8_;
};

} // namespace ostrid
