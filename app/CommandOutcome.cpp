/*
 * Maps a status the library returned to an outcome, and fetches the library's error text only for
 * the outcomes that carry it.
 */
#include "CommandOutcome.h"

#include "ostrid.h"

namespace ostrid {

CommandResult OutcomeOf(int status, const ostrid_timer *timer)
{
    const auto words = [timer] { return QString::fromUtf8(ostrid_last_error(timer)); };
    switch (status) {
    case OSTRID_OK:
        return {};
    case OSTRID_NOT_CONNECTED:
    case OSTRID_FORKED:
        return {CommandOutcome::NotConnected, {}};
    case OSTRID_BUSY:
        return {CommandOutcome::Busy, {}};
    case OSTRID_LOCK_REFUSED:
        return {CommandOutcome::LockFailed, words()};
    case OSTRID_DISCONNECTED:
        return {CommandOutcome::ConnectionFailed, words()};
    // Any status not listed above counts as a refusal and keeps the library's words.
    default:
        return {CommandOutcome::Refused, words()};
    }
}

} // namespace ostrid
