// The report channel: the library's exchange buffer, the connection state and
// the one routine that moves a report between them and the device.
#pragma once

#include "Connection.h"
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

// The default connection, the one the fourteen functions work on, and its
// parts under the names the library's own code and its tests know them by:
// references bound at compile time, so nothing runs when the library loads.
extern constinit Connection DefaultConnection;

// Outgoing payload in bytes 0 ... 63, last incoming payload in 64 ... 127.
inline constexpr std::uint8_t (&ReportBuffer)[128] = DefaultConnection.reportBuffer;
inline constexpr bool &DeviceOpen = DefaultConnection.open;
inline constexpr hid::Handle &WriteHandle = DefaultConnection.writeHandle;
inline constexpr hid::Handle &ReadHandle = DefaultConnection.readHandle;
inline constexpr hid::InterfaceLock *&DeviceLock = DefaultConnection.lock;
// Why the connection last closed on its own; None while it is open or when
// CloseDevice closed it.
inline constexpr ConnectionLoss &LostBy = DefaultConnection.lostBy;
// Why the last command sent nothing though the connection was open.
inline constexpr Refusal &CommandRefused = DefaultConnection.refused;
inline constexpr hid::OpenFailure &LockFailure = DefaultConnection.lockFailure;
// The command-line tool holds stop requests from the start of a command on.
// Nothing watches unless it is set.
inline constexpr CommandStartWatcher &WatchCommandStart = DefaultConnection.watchCommandStart;
// The command-line tool watches with it to show a program's reports without
// a device and to tell after which report a connection failed. Nothing
// watches unless it is set.
inline constexpr TransferWatcher &WatchTransfers = DefaultConnection.watchTransfers;

// Writes one output report when writeCount > 0 and reads one input report
// when readCount > 0, on the open connection of a command that was not
// refused only. Before a request whose answer it reads, it discards the
// input reports already queued for the connection: what is read after is the
// first report to come in after the request. The protocol carries no tag, so
// a late answer to an earlier request that comes in after the discarding
// cannot be told from the answer to this one. A transfer of zero bytes closes
// the connection.
void TransferReport(Connection &connection, std::int32_t writeCount, std::int32_t readCount);
inline void TransferReport(std::int32_t writeCount, std::int32_t readCount)
{
    TransferReport(DefaultConnection, writeCount, readCount);
}

// Command 1, ahead of every timer program; payload bytes 1 ... 63 go out as
// they stand.
void SendPrologue(Connection &connection);
inline void SendPrologue() { SendPrologue(DefaultConnection); }

// Marks the connection closed for the reason given, then closes both handles
// (write first) and the lock. In a process that did not open it (a child
// after fork) only this process's copies are closed and the lock is left to
// its owner.
void CloseConnection(Connection &connection, ConnectionLoss why);
inline void CloseConnection(ConnectionLoss why) { CloseConnection(DefaultConnection, why); }

} // namespace ostrid
