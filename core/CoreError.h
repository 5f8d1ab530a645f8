// The error type of the shared formats and conversions: a message for the
// user, in UTF-8, raised where a step fails and shown (or printed) by the
// program or the command-line tool at their boundary.
#pragma once

#include <exception>
#include <string>

namespace ostrid::core {

class Error : public std::exception {
  public:
    explicit Error(std::string message, int line = 0) : message_(std::move(message)), line_(line) {}
    // The whole message; it may hold any byte a file did, NUL included.
    const std::string &message() const { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }
    // The line of the file that was refused (1-based), for a caller that
    // names it; 0 where the error is not about one line.
    int line() const { return line_; }

  private:
    std::string message_;
    int line_;
};

} // namespace ostrid::core
