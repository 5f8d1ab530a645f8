// The tool's exit codes, the same for every command.
#pragma once

#include <stdexcept>
#include <string>

namespace ostrid::ctl {

enum ExitCode : int {
    kDone = 0,
    kUsageError = 2,     // a message and the command's usage on stderr
    kNoDevice = 3,       // no interface carries the device's identity
    kCannotOpen = 4,     // an interface was found but could not be opened
    kTransferFailed = 5, // the connection failed during the transfer
    kFileRefused = 6,    // a sequence file was refused
    kBusy = 7,           // another program kept the timer past the wait; nothing was sent
    kOutputFailed = 8,   // the output could not be written (full disk, closed pipe or descriptor)
};

// Ends a command with its exit code and a message for stderr.
class CommandFailure : public std::runtime_error {
  public:
    CommandFailure(ExitCode code, const std::string &message) : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

  private:
    ExitCode code_;
};

} // namespace ostrid::ctl
