// The library's outcome in the thread's last-error code.
#include "CommandOutcome.h"

#include <windows.h>

namespace ostrid {

void ClearCommandResult() { SetLastError(ERROR_SUCCESS); }

CommandResult LastCommandResult()
{
    // Read before anything else, because FormatMessageW below can replace the thread's code.
    const DWORD error = GetLastError();
    switch (error) {
    case ERROR_SUCCESS:
        return {};
    case ERROR_NOT_CONNECTED:
        return {CommandOutcome::NotConnected, {}};
    case ERROR_BUSY:
        return {CommandOutcome::Busy, {}};
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_TIMEOUT:
        return {CommandOutcome::ConnectionFailed, {}};
    default: {
        wchar_t text[256] = {};
        // No arguments are passed, so the ignore-inserts flag keeps placeholders such as %1 as
        // plain text; a failure returns length 0.
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      error, 0, text, 256, nullptr);
        // System texts end in a line break: "Access is denied.\r\n" shrinks from 19 characters to
        // 17. Testing length first keeps the index from wrapping below zero.
        while (length > 0 &&
               (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' '))
            --length;
        const QString words = length > 0 ? QString::fromWCharArray(text, static_cast<int>(length))
                                         : QStringLiteral("system error %1").arg(error);
        return {CommandOutcome::LockFailed, words};
    }
    }
}

} // namespace ostrid
