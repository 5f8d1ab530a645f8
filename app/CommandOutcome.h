// What came of the library call that just ran on this thread: the library
// leaves it in errno, on Windows in the thread's last-error code. One file
// per platform behind this header, chosen by the build.
#pragma once

#include <QString>

namespace ostrid {

enum class CommandOutcome {
    Sent,             // it went out, or there was nothing to send
    NotConnected,     // there was no open connection: nothing was sent
    Busy,             // others kept the timer past the wait: nothing was sent, still connected
    LockFailed,       // the system refused the timer's lock: nothing was sent, still connected
    ConnectionFailed, // a report or an answer failed: the library closed the connection
};

struct CommandResult {
    CommandOutcome outcome = CommandOutcome::Sent;
    QString systemText; // the system's words, for LockFailed
};

// Forgets what an earlier call left, before a call that may make none.
void ClearCommandResult();
CommandResult LastCommandResult();

} // namespace ostrid
