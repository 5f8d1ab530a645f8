// The library's outcome in errno.
#include "CommandOutcome.h"

#include <cerrno>
#include <cstring>

namespace ostrid {

// Successful calls may leave errno as it was, so without this reset before a command
// LastCommandResult could report an older failure.
void ClearCommandResult() { errno = 0; }

CommandResult LastCommandResult()
{
    // Copied first, since building the result may itself change errno.
    const int error = errno;
    switch (error) {
    case 0:
        return {};
    case ENOTCONN:
        return {CommandOutcome::NotConnected, {}};
    case EBUSY:
        return {CommandOutcome::Busy, {}};
    case EIO:
    case ETIMEDOUT:
        return {CommandOutcome::ConnectionFailed, {}};
    default:
        return {CommandOutcome::LockFailed, QString::fromLocal8Bit(std::strerror(error))};
    }
}

} // namespace ostrid
