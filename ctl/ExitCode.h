// The tool's exit codes, the same for every command.
#pragma once

#include <stdexcept>
#include <string>

namespace ostrid::ctl {

enum ExitCode : int {
    kDone = 0,
    kUsageError = 2,     // a message and the command's usage on stderr; or more than one timer, none chosen
    kNoDevice = 3,       // no interface carries the device's identity
    kCannotOpen = 4,     // an interface was found but could not be opened
    kTransferFailed = 5, // the connection failed during the transfer
    kFileRefused = 6,    // a sequence file was refused
    kBusy = 7,           // another program kept the timer past the wait; nothing was sent
    kOutputFailed = 8,   // the output could not be written (full disk, closed pipe or descriptor)
};

// Ends a command with its exit code and a message for stderr. A usage error
// shows the command's usage after it unless `withUsage` is false: arguments
// that are fine in themselves but do not say enough for what is present.
class CommandFailure : public std::runtime_error {
  public:
    CommandFailure(ExitCode code, const std::string &message, bool withUsage = true)
        : std::runtime_error(message), code_(code), withUsage_(withUsage)
    {
    }
    ExitCode code() const { return code_; }
    bool withUsage() const { return withUsage_; }

  private:
    ExitCode code_;
    bool withUsage_;
};

} // namespace ostrid::ctl
