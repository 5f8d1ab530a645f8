// Report channel, timer commands, OpenDevice and CloseDevice.
#ifndef OSTRID_BUILDING_LIBRARY
#define OSTRID_BUILDING_LIBRARY
#endif
#include "OstridProgrammer.h"

#include "DeviceSearch.h"
#include "ReportChannel.h"
#include "ReportFrame.h"

#include <cstring>

namespace ostrid {

// Zero-initialised storage: loading the library runs no code.
std::uint8_t ReportBuffer[128];
bool DeviceOpen;
hid::Handle WriteHandle;
hid::Handle ReadHandle;
hid::InterfaceLock *DeviceLock;
ConnectionLoss LostBy;
Refusal CommandRefused;
hid::OpenFailure LockFailure;
CommandStartWatcher WatchCommandStart;
TransferWatcher WatchTransfers;

void CloseConnection(ConnectionLoss why)
{
    LostBy = why;
    DeviceOpen = false;
    hid::CloseInterface(WriteHandle);
    hid::CloseInterface(ReadHandle);
    hid::CloseLock(DeviceLock);
}

namespace {

// Every open handle of the interface gets its own copy of each input report,
// so answers to another user's readback wait here too, and so does a late
// answer to an earlier request of ours.
void DiscardQueuedInput()
{
    std::uint8_t stale[hid::kReportBytes];
    for (int i = 0; i < kStaleReportsMax && hid::ReadReport(ReadHandle, stale, 0) > 0; ++i) {
    }
}

} // namespace

void TransferReport(std::int32_t writeCount, std::int32_t readCount)
{
    std::uint8_t *incoming = ReportBuffer + kIncomingOffset;
    std::memset(incoming, 0, kPayloadBytes);

    std::uint8_t report[hid::kReportBytes];
    FrameOutputReport(ReportBuffer, report);

    const bool sending = DeviceOpen && CommandRefused == Refusal::None;
    if (sending && writeCount > 0) {
        if (readCount > 0)
            DiscardQueuedInput();
        // Any count above zero is success: the count is not compared with 65.
        if (hid::WriteReport(WriteHandle, report) == 0)
            CloseConnection(ConnectionLoss::RequestFailed);
    }
    // Tested again so that a failed write also cancels the read.
    if (DeviceOpen && CommandRefused == Refusal::None && readCount > 0) {
        std::uint8_t received[hid::kReportBytes] = {};
        const int count = hid::ReadReport(ReadHandle, received, kReadTimeoutMs);
        UnframeInputReport(received, incoming);
        if (count <= 0)
            CloseConnection(count == 0 ? ConnectionLoss::NoAnswer : ConnectionLoss::AnswerFailed);
    }
    if (WatchTransfers != nullptr)
        WatchTransfers(report);
}

void SendPrologue()
{
    ReportBuffer[0] = 1;
    TransferReport(1, 0);
}

namespace {

// One command is one unit on the device: its reports, or its requests and
// their answers, go out while it holds the interface's lock, so no other
// program's reports come between them. When the lock does not come within
// kLockWaitMs, or the system refuses it, nothing of the command goes out and
// the connection stays open. Either way the caller's thread finds what came
// of the command in errno (Windows: its last-error code) once the call is
// over.
class CommandScope {
  public:
    CommandScope() : wasOpen_(DeviceOpen)
    {
        CommandRefused = Refusal::None;
        if (!DeviceOpen)
            return;
        switch (hid::TakeLock(DeviceLock, kLockWaitMs, &LockFailure)) {
        case hid::LockWait::Taken:
            if (WatchCommandStart != nullptr)
                WatchCommandStart();
            break;
        case hid::LockWait::Busy:
            CommandRefused = Refusal::Busy;
            break;
        case hid::LockWait::Failed:
            CommandRefused = Refusal::LockFailed;
            break;
        }
    }
    // A connection lost during the command took its lock with it.
    ~CommandScope()
    {
        if (DeviceOpen && CommandRefused == Refusal::None)
            hid::ReleaseLock(DeviceLock);
        hid::TellOutcome(Outcome(), LockFailure.systemError);
    }
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;

  private:
    hid::Outcome Outcome() const
    {
        if (!wasOpen_)
            return hid::Outcome::NotConnected;
        if (CommandRefused == Refusal::Busy)
            return hid::Outcome::Busy;
        if (CommandRefused == Refusal::LockFailed)
            return hid::Outcome::LockFailed;
        switch (DeviceOpen ? ConnectionLoss::None : LostBy) {
        case ConnectionLoss::RequestFailed:
            return hid::Outcome::RequestFailed;
        case ConnectionLoss::NoAnswer:
            return hid::Outcome::NoAnswer;
        case ConnectionLoss::AnswerFailed:
            return hid::Outcome::AnswerFailed;
        case ConnectionLoss::None:
            break;
        }
        return hid::Outcome::Sent;
    }

    bool wasOpen_;
};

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

struct Program {
    int mode;
    bool hasT2;
    std::uint8_t firstState;  // payload byte 32
    std::uint8_t secondState; // payload byte 33
};

void SendProgram(const Program &program, std::uint32_t t1, std::uint32_t t2)
{
    const CommandScope command;
    SendPrologue();

    std::memset(ReportBuffer, 0, kPayloadBytes);
    if (program.mode != 6) {
        PutDuration(ReportBuffer, t1);
        if (program.hasT2)
            PutDuration(ReportBuffer + 4, t2);
    }
    TransferReport(64, 0);

    std::memset(ReportBuffer, 0, kPayloadBytes);
    ReportBuffer[32] = program.firstState;
    ReportBuffer[33] = program.secondState;
    ReportBuffer[63] = static_cast<std::uint8_t>(program.mode);
    TransferReport(64, 0);
}

// Relay states of the first and second period, per mode.
constexpr Program kMode1{1, false, 0, 1};
constexpr Program kMode2{2, false, 1, 0};
constexpr Program kMode3{3, true, 0, 1};
constexpr Program kMode4{4, true, 0, 1};
constexpr Program kMode5{5, true, 1, 0};
constexpr Program kMode6{6, false, 0, 0};
constexpr Program kMode7{7, false, 1, 0};
constexpr Program kMode8{8, false, 1, 0};
constexpr Program kMode9{9, false, 1, 0};

} // namespace

} // namespace ostrid

using namespace ostrid;

extern "C" {

void Mode_1(uint32_t t1) { SendProgram(kMode1, t1, 0); }
void Mode_2(uint32_t t1) { SendProgram(kMode2, t1, 0); }
void Mode_3(uint32_t t1, uint32_t t2) { SendProgram(kMode3, t1, t2); }
void Mode_4(uint32_t t1, uint32_t t2) { SendProgram(kMode4, t1, t2); }
void Mode_5(uint32_t t1, uint32_t t2) { SendProgram(kMode5, t1, t2); }
void Mode_6(void) { SendProgram(kMode6, 0, 0); }
void Mode_7(uint32_t t1) { SendProgram(kMode7, t1, 0); }
void Mode_8(uint32_t t1) { SendProgram(kMode8, t1, 0); }
void Mode_9(uint32_t t1) { SendProgram(kMode9, t1, 0); }

void Mode_10(const void *durations, const void *states, uint8_t repeat, uint8_t sustain, uint8_t autoStart)
{
    const auto *stateBytes = static_cast<const std::uint8_t *>(states);

    const CommandScope command;
    SendPrologue();

    // Every byte is overwritten, so no clearing precedes it.
    PutDurations(ReportBuffer, durations, 0, 16);
    TransferReport(64, 0);

    PutDurations(ReportBuffer, durations, 16, 8);
    std::memcpy(ReportBuffer + 32, stateBytes, 32);
    // The flags land in the reverse order of the parameters; state bytes
    // 28 ... 31 are overwritten and never reach the device.
    ReportBuffer[60] = autoStart;
    ReportBuffer[61] = sustain;
    ReportBuffer[62] = repeat;
    ReportBuffer[63] = 10;
    TransferReport(64, 0);
}

void RelayOnOff(uint8_t state)
{
    const CommandScope command;
    ReportBuffer[0] = static_cast<std::uint8_t>(state + 10);
    TransferReport(1, 0);
}

void Read128(void *destination)
{
    auto *out = static_cast<std::uint8_t *>(destination);
    const CommandScope command;
    ReportBuffer[0] = 2;
    TransferReport(1, 64);
    std::memcpy(out, ReportBuffer + kIncomingOffset, kPayloadBytes);
    ReportBuffer[0] = 3;
    TransferReport(1, 64);
    std::memcpy(out + 64, ReportBuffer + kIncomingOffset, kPayloadBytes);
}

int32_t OpenDevice(void)
{
    CloseDevice();
    FindAndOpenDevice();
    return DeviceOpen ? 1 : -1;
}

void CloseDevice(void)
{
    // Closed by the caller: no loss to report, whether it was open or not.
    if (DeviceOpen)
        CloseConnection(ConnectionLoss::None);
    LostBy = ConnectionLoss::None;
}

} // extern "C"
