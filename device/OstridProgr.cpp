// The report channel and the timer's commands on one connection, and the
// fourteen functions over the default connection.
#ifndef OSTRID_BUILDING_LIBRARY
#define OSTRID_BUILDING_LIBRARY
#endif
#include "OstridProgrammer.h"

#include "Commands.h"
#include "DeviceSearch.h"
#include "ReportChannel.h"
#include "ReportFrame.h"

#include <cstring>
#include <memory>

namespace ostrid {

// Constant storage: loading the library runs no code.
constinit Connection DefaultConnection;

void CloseConnection(Connection &c, ConnectionLoss why)
{
    c.lostBy = why;
    c.open = false;
    hid::CloseInterface(c.writeHandle);
    hid::CloseInterface(c.readHandle);
    c.writeHandle = nullptr;
    c.readHandle = nullptr;
    // A child after fork shares the parent's open of the lock: an unlock
    // here would release the parent's hold.
    if (!c.owner.Elsewhere())
        hid::CloseLock(c.lock);
    else
        hid::ForsakeLock(c.lock);
    c.lock = nullptr;
}

namespace {

// Every open handle of the interface gets its own copy of each input report,
// so answers to another user's readback wait here too, and so does a late
// answer to an earlier request of ours.
void DiscardQueuedInput(Connection &c)
{
    std::uint8_t stale[hid::kReportBytes];
    for (int i = 0; i < kStaleReportsMax && hid::ReadReport(c.readHandle, stale, 0) > 0; ++i) {
    }
}

bool Sending(const Connection &c) { return c.open && c.refused == Refusal::None; }

} // namespace

void TransferReport(Connection &c, std::int32_t writeCount, std::int32_t readCount)
{
    std::uint8_t *incoming = c.reportBuffer + kIncomingOffset;
    std::memset(incoming, 0, kPayloadBytes);

    std::uint8_t report[hid::kReportBytes];
    FrameOutputReport(c.reportBuffer, report);

    const bool sending = Sending(c);
    int systemError = 0;
    if (sending && writeCount > 0) {
        if (readCount > 0)
            DiscardQueuedInput(c);
        // Any count above zero is success: the count is not compared with 65.
        if (hid::WriteReport(c.writeHandle, report) == 0) {
            systemError = hid::LastSystemError();
            CloseConnection(c, ConnectionLoss::RequestFailed);
        }
    }
    // Tested again so that a failed write also cancels the read.
    if (Sending(c) && readCount > 0) {
        std::uint8_t received[hid::kReportBytes] = {};
        const int count = hid::ReadReport(c.readHandle, received, kReadTimeoutMs);
        UnframeInputReport(received, incoming);
        if (count <= 0) {
            systemError = count < 0 ? hid::LastSystemError() : 0;
            CloseConnection(c, count == 0 ? ConnectionLoss::NoAnswer : ConnectionLoss::AnswerFailed);
        }
    }
    if (sending) {
        if (c.open) {
            ++c.last.done;
        } else if (c.last.failedAt == 0) {
            c.last.failedAt = c.last.done + 1;
            c.last.loss = c.lostBy;
            c.last.systemError = systemError;
        }
    }
    if (c.watchTransfers != nullptr)
        c.watchTransfers(report);
    if (c.captureReport != nullptr)
        c.captureReport(c.captureContext, report);
}

void SendPrologue(Connection &c)
{
    c.reportBuffer[0] = 1;
    TransferReport(c, 1, 0);
}

// One command is one unit on the device: its reports, or its requests and
// their answers, go out while it holds the interface's lock, so no other
// program's reports come between them. When the lock does not come within
// kLockWaitMs, or the system refuses it, nothing of the command goes out and
// the connection stays open.
CommandScope::CommandScope(Connection &c, int transfers) : c_(c), wasOpen_(c.open)
{
    c.refused = Refusal::None;
    c.last = CommandRecord{};
    c.last.transfers = transfers;
    if (!c.open)
        return;
    if (c.owner.Elsewhere()) {
        c.refused = Refusal::Forked;
        return;
    }
    switch (hid::TakeLock(c.lock, kLockWaitMs, &c.lockFailure)) {
    case hid::LockWait::Taken:
        if (c.watchCommandStart != nullptr)
            c.watchCommandStart();
        if (c.startCallback != nullptr)
            c.startCallback(c.startContext);
        break;
    case hid::LockWait::Busy:
        c.refused = Refusal::Busy;
        break;
    case hid::LockWait::Failed:
        c.refused = Refusal::LockFailed;
        break;
    }
}

// A connection lost during the command took its lock with it.
CommandScope::~CommandScope()
{
    if (c_.open && c_.refused == Refusal::None)
        hid::ReleaseLock(c_.lock);
    int status = OSTRID_OK;
    if (!wasOpen_)
        status = OSTRID_NOT_CONNECTED;
    else if (c_.refused == Refusal::Forked)
        status = OSTRID_FORKED;
    else if (c_.refused == Refusal::Busy)
        status = OSTRID_BUSY;
    else if (c_.refused == Refusal::LockFailed)
        status = OSTRID_LOCK_REFUSED;
    else if (!c_.open)
        status = OSTRID_DISCONNECTED;
    c_.last.status = status;
    if (status == OSTRID_LOCK_REFUSED)
        c_.last.systemError = c_.lockFailure.systemError;
}

void TellOutcome(const Connection &c)
{
    hid::Outcome outcome = hid::Outcome::Sent;
    switch (c.last.status) {
    case OSTRID_NOT_CONNECTED:
    case OSTRID_FORKED:
        outcome = hid::Outcome::NotConnected;
        break;
    case OSTRID_BUSY:
        outcome = hid::Outcome::Busy;
        break;
    case OSTRID_LOCK_REFUSED:
        outcome = hid::Outcome::LockFailed;
        break;
    case OSTRID_DISCONNECTED:
        outcome = c.last.loss == ConnectionLoss::NoAnswer       ? hid::Outcome::NoAnswer
                  : c.last.loss == ConnectionLoss::AnswerFailed ? hid::Outcome::AnswerFailed
                                                                : hid::Outcome::RequestFailed;
        break;
    default:
        break;
    }
    hid::TellOutcome(outcome, c.lockFailure.systemError);
}

namespace {

void PutDuration(std::uint8_t *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Durations first ... first + count - 1 of the caller's host-order array,
// least significant byte first like every other duration on the wire.
void PutDurations(std::uint8_t *at, const void *durations, int first, int count)
{
    const auto *bytes = static_cast<const std::uint8_t *>(durations);
    for (int i = 0; i < count; ++i) {
        std::uint32_t value;
        std::memcpy(&value, bytes + 4 * (first + i), sizeof value);
        PutDuration(at + 4 * i, value);
    }
}

// Relay states of the first and second period, per mode.
constexpr Program kModes[] = {
    {1, false, 0, 1}, {2, false, 1, 0}, {3, true, 0, 1},  {4, true, 0, 1},  {5, true, 1, 0},
    {6, false, 0, 0}, {7, false, 1, 0}, {8, false, 1, 0}, {9, false, 1, 0},
};

} // namespace

const Program *ProgramOfMode(int mode) { return mode >= 1 && mode <= 9 ? &kModes[mode - 1] : nullptr; }

void ProgramTransfers(Connection &c, const Program &program, std::uint32_t t1, std::uint32_t t2)
{
    SendPrologue(c);

    std::memset(c.reportBuffer, 0, kPayloadBytes);
    if (program.mode != 6) {
        PutDuration(c.reportBuffer, t1);
        if (program.hasT2)
            PutDuration(c.reportBuffer + 4, t2);
    }
    TransferReport(c, 64, 0);

    std::memset(c.reportBuffer, 0, kPayloadBytes);
    c.reportBuffer[32] = program.firstState;
    c.reportBuffer[33] = program.secondState;
    c.reportBuffer[63] = static_cast<std::uint8_t>(program.mode);
    TransferReport(c, 64, 0);
}

void SequenceTransfers(Connection &c, const SequenceReports &sequence)
{
    SendPrologue(c);

    // Every byte is overwritten, so no clearing precedes it.
    PutDurations(c.reportBuffer, sequence.durations, 0, 16);
    TransferReport(c, 64, 0);

    PutDurations(c.reportBuffer, sequence.durations, 16, 8);
    std::memcpy(c.reportBuffer + 32, sequence.states, 28);
    // The flags land in the reverse order of the parameters.
    c.reportBuffer[60] = sequence.autoStart;
    c.reportBuffer[61] = sequence.sustain;
    c.reportBuffer[62] = sequence.repeat;
    c.reportBuffer[63] = 10;
    TransferReport(c, 64, 0);
}

void RelayTransfer(Connection &c, std::uint8_t state)
{
    c.reportBuffer[0] = static_cast<std::uint8_t>(state + 10);
    TransferReport(c, 1, 0);
}

void ReadbackTransfers(Connection &c, std::uint8_t *memory)
{
    c.reportBuffer[0] = 2;
    TransferReport(c, 1, 64);
    std::memcpy(memory, c.reportBuffer + kIncomingOffset, kPayloadBytes);
    c.reportBuffer[0] = 3;
    TransferReport(c, 1, 64);
    std::memcpy(memory + 64, c.reportBuffer + kIncomingOffset, kPayloadBytes);
}

namespace {

// One of the fourteen functions' commands on the default connection; errno
// (the last-error code on Windows) tells its outcome once the call is over.
template <typename Transfers> void DefaultCommand(int transfers, Transfers send)
{
    Connection &c = DefaultConnection;
    const ConnectionHold hold(c);
    {
        const CommandScope command(c, transfers);
        send(c);
    }
    TellOutcome(c);
}

void SendMode(int mode, std::uint32_t t1, std::uint32_t t2)
{
    DefaultCommand(kProgramTransfers,
                   [&](Connection &c) { ProgramTransfers(c, *ProgramOfMode(mode), t1, t2); });
}

// Closed by the caller: no loss to report, whether it was open or not. In a
// child after fork the inherited connection is dropped and the default
// connection is this process's from then on, with a mutex of its own.
void CloseDefault()
{
    const bool forked = Forked(DefaultConnection);
    if (DeviceOpen)
        CloseConnection(ConnectionLoss::None);
    LostBy = ConnectionLoss::None;
    if (forked) {
        DefaultConnection.owner.Drop();
        std::construct_at(&DefaultConnection.mutex);
    }
}

} // namespace

} // namespace ostrid

using namespace ostrid;

extern "C" {

void Mode_1(uint32_t t1) { SendMode(1, t1, 0); }
void Mode_2(uint32_t t1) { SendMode(2, t1, 0); }
void Mode_3(uint32_t t1, uint32_t t2) { SendMode(3, t1, t2); }
void Mode_4(uint32_t t1, uint32_t t2) { SendMode(4, t1, t2); }
void Mode_5(uint32_t t1, uint32_t t2) { SendMode(5, t1, t2); }
void Mode_6(void) { SendMode(6, 0, 0); }
void Mode_7(uint32_t t1) { SendMode(7, t1, 0); }
void Mode_8(uint32_t t1) { SendMode(8, t1, 0); }
void Mode_9(uint32_t t1) { SendMode(9, t1, 0); }

void Mode_10(const void *durations, const void *states, uint8_t repeat, uint8_t sustain, uint8_t autoStart)
{
    // State bytes 28 ... 31 would be overwritten by the flags and never reach
    // the device.
    const SequenceReports sequence{durations, static_cast<const std::uint8_t *>(states), repeat, sustain,
                                   autoStart};
    DefaultCommand(kProgramTransfers, [&](Connection &c) { SequenceTransfers(c, sequence); });
}

void RelayOnOff(uint8_t state)
{
    DefaultCommand(kRelayTransfers, [&](Connection &c) { RelayTransfer(c, state); });
}

void Read128(void *destination)
{
    auto *out = static_cast<std::uint8_t *>(destination);
    DefaultCommand(kReadbackTransfers, [&](Connection &c) { ReadbackTransfers(c, out); });
}

int32_t OpenDevice(void)
{
    // A forked child first makes the connection its own, with a mutex of its
    // own; then the close and the open are one step under that mutex, so that
    // no other thread's open or command comes between them.
    if (Forked(DefaultConnection))
        CloseDevice();
    const ConnectionHold hold(DefaultConnection);
    CloseDefault();
    FindAndOpenDevice();
    return DeviceOpen ? 1 : -1;
}

void CloseDevice(void)
{
    const ConnectionHold hold(DefaultConnection);
    CloseDefault();
}

} // extern "C"
