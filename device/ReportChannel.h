// The report channel: the library's exchange buffer, the connection state and
// the one routine that moves a report between them and the device.
#pragma once

#include "HidPort.h"

#include <cstdint>

namespace ostrid {

inline constexpr int kPayloadBytes = 64;
inline constexpr int kIncomingOffset = 64;
// A read that sees no input report within this time counts as a read of zero
// bytes, so a silent device cannot hang the caller.
inline constexpr int kReadTimeoutMs = 1000;

// How long a command waits for another user of the library to finish its
// own. The longest a healthy command holds the device is a readback whose two
// answers each come just inside the read timeout, about 2 s; 3 s lets that
// finish and still answers a user who pressed Send within a few seconds.
inline constexpr int kLockWaitMs = 3000;
// A bound on the input reports discarded before a readback request: hidraw
// queues at most 64 per open handle, Windows 32 unless told otherwise.
inline constexpr int kStaleReportsMax = 64;

// Outgoing payload in bytes 0 ... 63, last incoming payload in 64 ... 127.
extern std::uint8_t ReportBuffer[128];
extern bool DeviceOpen;
extern hid::Handle WriteHandle;
extern hid::Handle ReadHandle;
extern hid::InterfaceLock *DeviceLock;

// Why the connection last closed on its own; None while it is open or when
// CloseDevice closed it. What a watcher reads once DeviceOpen has turned false.
enum class ConnectionLoss {
    None,
    RequestFailed, // a write sent nothing
    NoAnswer,      // a read saw no input report within kReadTimeoutMs
    AnswerFailed,  // a read failed: the device went away or broke at the answer
};
extern ConnectionLoss LostBy;

// Why the last command sent nothing though its connection was open. A
// refused command leaves the connection open: nothing of it went out and the
// device is fine, so the next command goes out as usual.
enum class Refusal {
    None,
    Busy,       // others kept the device for the whole of kLockWaitMs
    LockFailed, // the system refused the lock itself: LockFailure says why
};
extern Refusal CommandRefused;
extern hid::OpenFailure LockFailure;

// Called once a command has the device to itself, before its first report;
// nothing calls it for a command that never gets that far. The command-line
// tool holds stop requests from there on. Nothing watches unless it is set.
using CommandStartWatcher = void (*)();
extern CommandStartWatcher WatchCommandStart;

// Sees the framed output report of every transfer once the transfer is over,
// whether or not it went out; DeviceOpen then tells whether the connection
// survived it. The command-line tool watches with it to show a program's
// reports without a device and to tell after which report a connection
// failed. Nothing watches unless it is set.
using TransferWatcher = void (*)(const std::uint8_t *report);
extern TransferWatcher WatchTransfers;

// Writes one output report when writeCount > 0 and reads one input report
// when readCount > 0, on the open connection of a command that was not
// refused only. Before a request whose answer it reads, it discards the
// input reports already queued for the connection: what is read after is the
// first report to come in after the request. The protocol carries no tag, so
// a late answer to an earlier request that comes in after the discarding
// cannot be told from the answer to this one. A transfer of zero bytes closes
// the connection.
void TransferReport(std::int32_t writeCount, std::int32_t readCount);

// Command 1, ahead of every timer program; payload bytes 1 ... 63 go out as
// they stand.
void SendPrologue();

// Marks the connection closed for the reason given, then closes both handles
// (write first) and the lock.
void CloseConnection(ConnectionLoss why);

} // namespace ostrid
