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

// Outgoing payload in bytes 0 ... 63, last incoming payload in 64 ... 127.
extern std::uint8_t ReportBuffer[128];
extern bool DeviceOpen;
extern hid::Handle WriteHandle;
extern hid::Handle ReadHandle;

// Sees the framed output report of every transfer once the transfer is over,
// whether or not it went out; DeviceOpen then tells whether the connection
// survived it. The command-line tool watches with it to show a program's
// reports without a device and to tell after which report a connection
// failed. Nothing watches unless it is set.
using TransferWatcher = void (*)(const std::uint8_t *report);
extern TransferWatcher WatchTransfers;

// Writes one output report when writeCount > 0 and reads one input report
// when readCount > 0, on the open connection only. A transfer of zero bytes
// closes the connection.
void TransferReport(std::int32_t writeCount, std::int32_t readCount);

// Command 1, ahead of every timer program; payload bytes 1 ... 63 go out as
// they stand.
void SendPrologue();

// Closes both handles (write first) and marks the connection closed.
void CloseConnection();

} // namespace ostrid
