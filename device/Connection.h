// One connection to one timer: its handles, its lock, its report buffer and
// what its last command came to. The fourteen functions of
// OstridProgrammer.h work on one default connection (ReportChannel.h); the
// handle-based interface of ostrid.h gives each open timer one of its own.
// Constant-initialisable and trivially destructible, so that the default
// one costs nothing when the library loads and runs nothing when it goes.
#pragma once

#include "HidPort.h"
#include "ostrid.h"
#include "platform/ThreadMutex.h"

#include <cstdint>

namespace ostrid {

// Why the connection last closed on its own; None while it is open or when
// it was closed by its user. What a watcher reads once the connection has
// turned closed.
enum class ConnectionLoss {
    None,
    RequestFailed, // a write sent nothing
    NoAnswer,      // a read saw no input report within kReadTimeoutMs
    AnswerFailed,  // a read failed: the device went away or broke at the answer
};

// Why the last command sent nothing though its connection was open. A
// refused command leaves the connection open: nothing of it went out and the
// device is fine, so the next command goes out as usual.
enum class Refusal {
    None,
    Busy,       // others kept the device for the whole of kLockWaitMs
    LockFailed, // the system refused the lock itself: the lock failure says why
    Forked,     // the connection belongs to the parent of this process
};

// Called once a command has the device to itself, before its first report;
// nothing calls it for a command that never gets that far.
using CommandStartWatcher = void (*)();

// Sees the framed output report of every transfer once the transfer is over,
// whether or not it went out; the connection's state then tells whether it
// survived it.
using TransferWatcher = void (*)(const std::uint8_t *report);

// What the last command put on the wire, as ostrid_last_command tells it.
struct CommandRecord {
    int status = OSTRID_OK;
    int transfers = 0;
    int done = 0;
    int failedAt = 0;
    ConnectionLoss loss = ConnectionLoss::None;
    int systemError = 0;
};

// The names of the timer a connection was opened to, UTF-8, "" where unknown.
struct TimerNames {
    char serial[sizeof(hid::InterfaceNames::serial)] = {};
    char port[sizeof(hid::InterfaceNames::port)] = {};
    char product[256] = {};
    char path[512] = {};
};

inline constexpr std::size_t kErrorTextBytes = 2048;

struct Connection {
    // Outgoing payload in bytes 0 ... 63, last incoming payload in 64 ... 127.
    std::uint8_t reportBuffer[128] = {};
    bool open = false;
    hid::Handle writeHandle = nullptr;
    hid::Handle readHandle = nullptr;
    hid::InterfaceLock *lock = nullptr;
    ConnectionLoss lostBy = ConnectionLoss::None;
    Refusal refused = Refusal::None;
    hid::OpenFailure lockFailure;
    CommandStartWatcher watchCommandStart = nullptr;
    ostrid_start_callback startCallback = nullptr;
    void *startContext = nullptr;
    TransferWatcher watchTransfers = nullptr;
    // Sees each framed report as well, with a context: how a program is
    // encoded without a device.
    void (*captureReport)(void *context, const std::uint8_t *report) = nullptr;
    void *captureContext = nullptr;
    CommandRecord last;
    // The process that opened it: in another one (a child after fork) every
    // command is refused, and closing leaves the parent's lock alone.
    platform::ProcessMark owner;
    TimerNames names;
    char lastError[kErrorTextBytes] = {};
    // Serialises the calls on this connection.
    platform::ThreadMutex mutex;
};

} // namespace ostrid
