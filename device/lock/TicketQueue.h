// The POSIX lock's queue: open file description locks on any descriptor
// open for writing, so that its rules can be tried on a plain file. The
// hidraw node of the timer is only where the library uses it (lock_posix.cpp;
// the design in docs/lock.md).
//
// Byte 0 is the lock proper. Above kBase each waiter holds a ticket: slot k
// is the two bytes at kBase + 2k, the ticket byte, held for the whole wait,
// and the beat byte, which the waiter takes and lets go in turn while it
// waits. A new waiter takes the first free slot above the highest one held,
// and takes byte 0 only when no live ticket is left below its own: waiters
// are served in the order they came, whatever their clocks say. A ticket
// whose beat has not changed for kStaleNs, as a waiter watching it sees it
// on its own clock, is a stopped waiter's and holds no one up.
#pragma once

#include "HidPort.h"

#include <sys/types.h>

namespace ostrid::hid::tickets {

inline constexpr off_t kBase = off_t{1} << 20;
inline constexpr off_t kSlotBytes = 2;
// Far beyond any queue; the slot numbers start again at 0 once it is empty.
inline constexpr off_t kEnd = kBase + kSlotBytes * (off_t{1} << 40);

inline constexpr long long kBeatNs = 100'000'000;
inline constexpr long long kStaleNs = 1'000'000'000;
// Short enough that a waiter starts soon after a program of a few
// milliseconds ends, long enough to cost nothing while it waits.
inline constexpr long long kPollNs = 2'000'000;
// A waiter that did not run for this long between two looks was stopped.
inline constexpr long long kStoppedNs = 500'000'000;
// The earlier tickets a waiter watches; behind more, it counts them all as live.
inline constexpr int kWatched = 32;

inline constexpr off_t SlotStart(off_t slot) { return kBase + kSlotBytes * slot; }

// An earlier ticket as the waiter last saw it: which of its two bytes were
// held (bit 0 the ticket, bit 1 the beat), and since when on its clock.
struct Seen {
    off_t slot;
    unsigned state;
    long long since;
};

// One opener's place in the queue: its descriptor, which the locks belong
// to, and what it saw of the tickets ahead. Fixed storage: a wait allocates
// nothing.
struct Queue {
    int fd = -1;
    int watched = 0;
    Seen seen[kWatched] = {};
};

// Waits at most timeoutMs for byte 0 in the order of the tickets. Busy says
// in failure->busy why (Held, StoppedAhead, Overslept); Failed carries the
// errno of the lock call the system refused, an F_OFD_GETLK as well as an
// F_OFD_SETLK.
LockWait Take(Queue &queue, int timeoutMs, OpenFailure *failure = nullptr);

void Release(Queue &queue);

} // namespace ostrid::hid::tickets
