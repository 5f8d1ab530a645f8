// The timer's commands on one connection: one encoder for the fourteen
// functions and the handle-based interface alike, so both put the same bytes
// on the wire. Each command runs under the connection's mutex, holds the
// timer's lock while its reports go out, and leaves what came of it in the
// connection's record (Connection::last).
#pragma once

#include "Connection.h"

#include <cstdint>

namespace ostrid {

// Mode 1 ... 9's relay states and which times it sends.
struct Program {
    int mode;
    bool hasT2;
    std::uint8_t firstState;  // payload byte 32
    std::uint8_t secondState; // payload byte 33
};

// The program of mode 1 ... 9; nullptr for any other.
const Program *ProgramOfMode(int mode);

// Mode 10's data as the device takes it: 24 durations, 28 states and the
// three option bytes.
struct SequenceReports {
    const void *durations;      // 24 values in host order, unaligned allowed
    const std::uint8_t *states; // 28 bytes
    std::uint8_t repeat;
    std::uint8_t sustain;
    std::uint8_t autoStart;
};

// The transfers of each command, without taking the connection's mutex or
// the timer's lock: what a command sends inside CommandScope, and what an
// unopened connection encodes for the reports' watchers.
void ProgramTransfers(Connection &connection, const Program &program, std::uint32_t t1, std::uint32_t t2);
void SequenceTransfers(Connection &connection, const SequenceReports &sequence);
void RelayTransfer(Connection &connection, std::uint8_t state);
void ReadbackTransfers(Connection &connection, std::uint8_t *memory);

inline constexpr int kProgramTransfers = 3;
inline constexpr int kRelayTransfers = 1;
inline constexpr int kReadbackTransfers = 2;

// One command on the connection: takes the timer's lock for the
// transfers that follow (or refuses the command: busy, lock refused, the
// connection forked off) and, when it ends, releases it and records the
// outcome in connection.last. The caller holds the connection's mutex.
class CommandScope {
  public:
    CommandScope(Connection &connection, int transfers);
    ~CommandScope();
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;

  private:
    Connection &c_;
    bool wasOpen_;
};

// Whether the connection was opened by another process: this one is a child
// of it after fork.
inline bool Forked(const Connection &connection) { return connection.owner.Elsewhere(); }

// Holds the connection's mutex for a scope, except in a child after fork:
// the mutex may have been held by another of the parent's threads when it
// forked, and would stay so for ever in the child, whose calls on the
// inherited connection only refuse and close it (and are not serialised).
class ConnectionHold {
  public:
    explicit ConnectionHold(Connection &connection) noexcept : c_(connection), held_(!Forked(connection))
    {
        if (held_)
            c_.mutex.Lock();
    }
    ~ConnectionHold()
    {
        if (held_)
            c_.mutex.Unlock();
    }
    ConnectionHold(const ConnectionHold &) = delete;
    ConnectionHold &operator=(const ConnectionHold &) = delete;

  private:
    Connection &c_;
    bool held_;
};

// What the last command's record leaves in errno (GetLastError() on
// Windows), as the fourteen functions tell it.
void TellOutcome(const Connection &connection);

} // namespace ostrid
