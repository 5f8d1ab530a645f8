// What came of a command on the window's connection, from the status the
// library returned and, for the message, its words.
#pragma once

#include <QString>

struct ostrid_timer;

namespace ostrid {

enum class CommandOutcome {
    Sent,             // it went out, or there was nothing to send
    NotConnected,     // there was no open connection: nothing was sent
    Busy,             // others kept the timer past the wait: nothing was sent, still connected
    LockFailed,       // the system refused the timer's lock: nothing was sent, still connected
    ConnectionFailed, // a report or an answer failed: the library closed the connection
    Refused,          // the library refused the command itself: nothing was sent
};

struct CommandResult {
    CommandOutcome outcome = CommandOutcome::Sent;
    QString words; // the library's account of the failure (ostrid_last_error)
};

// The outcome of `status`, returned by the last call on `timer`.
CommandResult OutcomeOf(int status, const ostrid_timer *timer);

} // namespace ostrid
