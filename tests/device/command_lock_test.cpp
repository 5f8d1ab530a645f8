// One command is one unit on the device: each holds the interface's lock for
// all of its reports and lets go after; one that cannot have the lock fails
// as a failed transfer, with nothing sent. A readback takes the answer to its
// own request, whatever was queued before it.
#include "DeviceTestSupport.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using devtest::DeviceTest;
using devtest::Hex;

struct CommandCase {
    const char *name;
    void (*run)();
    int reports;
    const char *trace; // polls included
};

std::uint8_t gImage[128];
const std::uint8_t kDurations[96] = {0xE8, 0x03};
const std::uint8_t kStates[32] = {1};

const CommandCase kCommands[] = {
    {"Mode3", [] { Mode_3(2000, 500); }, 3, "W1 W1 W1"},
    {"Mode6", [] { Mode_6(); }, 3, "W1 W1 W1"},
    {"Mode10", [] { Mode_10(kDurations, kStates, 1, 0, 0); }, 3, "W1 W1 W1"},
    {"RelayOnOff", [] { RelayOnOff(1); }, 1, "W1"},
    {"Read128", [] { Read128(gImage); }, 2, "P2 W1 R2 P2 W1 R2"},
};

class CommandLock : public DeviceTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLock, HoldsTheLockForAllItsReportsAndLetsGoAfter)
{
    const CommandCase &c = GetParam();
    ASSERT_EQ(Connect(), 1);
    const std::size_t mark = vhid::Events().size();
    EXPECT_FALSE(vhid::LockHeld()) << "a connection holds no one off between commands";

    c.run();
    c.run();

    EXPECT_EQ(vhid::Writes().size(), static_cast<std::size_t>(2 * c.reports));
    EXPECT_EQ(vhid::WritesOutsideLock(), 0);
    EXPECT_EQ(vhid::LocksTaken(), 2);
    EXPECT_EQ(vhid::LocksReleased(), 2);
    EXPECT_FALSE(vhid::LockHeld());
    EXPECT_EQ(vhid::LastLockWaitMs(), 3000);
    EXPECT_EQ(devtest::Trace(vhid::Events(), mark, true), std::string(c.trace) + " " + c.trace);
}

// Refused: nothing of it went out and the device is fine, so the connection
// stays open and the next command goes out without a new OpenDevice. The
// caller's thread finds why in errno.
struct RefusalCase {
    const char *name;
    void (*arrange)();
    void (*clear)();
    ostrid::Refusal refusal;
    int error;
};

const RefusalCase kRefusals[] = {
    {"Busy", [] { vhid::HoldLockElsewhere(true); }, [] { vhid::HoldLockElsewhere(false); },
     ostrid::Refusal::Busy, EBUSY},
    {"LockFailed", [] { vhid::FailLock(ENOLCK); }, [] { vhid::FailLock(0); }, ostrid::Refusal::LockFailed,
     ENOLCK},
};

TEST_P(CommandLock, CommandThatCannotHaveTheLockSendsNothingAndKeepsTheConnection)
{
    const CommandCase &c = GetParam();
    for (const RefusalCase &refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        vhid::Reset();
        vhid::Plug();
        vhid::SetMemory(devtest::PatternMemory());
        ASSERT_EQ(OpenDevice(), 1);
        const std::size_t mark = vhid::Events().size();
        refusal.arrange();
        std::memset(gImage, 0xCC, sizeof gImage);

        errno = 0;
        c.run();

        EXPECT_EQ(errno, refusal.error);
        EXPECT_EQ(ostrid::CommandRefused, refusal.refusal);
        // Why it was busy reaches the caller for its message.
        if (refusal.refusal == ostrid::Refusal::Busy) {
            EXPECT_EQ(ostrid::LockFailure.busy, ostrid::hid::BusyCause::Held);
        }
        EXPECT_TRUE(vhid::Writes().empty());
        EXPECT_EQ(devtest::Trace(vhid::Events(), mark, true), "");
        EXPECT_TRUE(ostrid::DeviceOpen);
        EXPECT_EQ(ostrid::LostBy, ostrid::ConnectionLoss::None);
        EXPECT_EQ(vhid::LocksOpen(), 1);
        EXPECT_FALSE(vhid::LockHeld());
        if (c.run == kCommands[4].run) {
            const std::uint8_t zeros[128] = {};
            EXPECT_EQ(Hex(gImage, 128), Hex(zeros, 128));
        }

        refusal.clear();
        c.run();
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(ostrid::CommandRefused, ostrid::Refusal::None);
        EXPECT_EQ(vhid::Writes().size(), static_cast<std::size_t>(c.reports));
        CloseDevice();
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandLock, ::testing::ValuesIn(kCommands),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, LockGoesWithTheConnection)
{
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(vhid::LocksOpen(), 1);
    CloseDevice();
    EXPECT_EQ(vhid::LocksOpen(), 0);

    ASSERT_EQ(OpenDevice(), 1);
    ASSERT_EQ(OpenDevice(), 1);
    EXPECT_EQ(vhid::LocksOpened(), 3);
    EXPECT_EQ(vhid::LocksOpen(), 1);

    // A transfer that fails mid-command closes the lock it held.
    vhid::FailWrite(2);
    Mode_3(2000, 500);
    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_FALSE(vhid::LockHeld());
    EXPECT_EQ(vhid::LocksOpen(), 0);
}

// Why the connection closed, for whoever reports it.
struct LossCase {
    const char *name;
    void (*arrange)();
    ostrid::ConnectionLoss loss;
    int error; // errno after the call
};

class ConnectionLossCause : public DeviceTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ConnectionLossCause, TellsWhichStepFailed)
{
    ASSERT_EQ(Connect(), 1);
    GetParam().arrange();

    Read128(gImage);

    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_EQ(ostrid::LostBy, GetParam().loss);
    EXPECT_EQ(errno, GetParam().error);
    CloseDevice();
    EXPECT_EQ(ostrid::LostBy, ostrid::ConnectionLoss::None);
}

INSTANTIATE_TEST_SUITE_P(
    Readback, ConnectionLossCause,
    ::testing::Values(
        LossCase{"RequestFails", [] { vhid::FailWrite(1); }, ostrid::ConnectionLoss::RequestFailed, EIO},
        LossCase{"NoAnswer", [] { vhid::SetSilent(true); }, ostrid::ConnectionLoss::NoAnswer, ETIMEDOUT},
        LossCase{"AnswerFails", [] { vhid::FailRead(2); }, ostrid::ConnectionLoss::AnswerFailed, EIO},
        LossCase{"Unplugged", [] { vhid::Unplug(); }, ostrid::ConnectionLoss::RequestFailed, EIO}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, CommandWithoutAConnectionSaysSo)
{
    errno = 0;
    Mode_3(2000, 500);
    EXPECT_EQ(errno, ENOTCONN);
    ASSERT_EQ(Connect(), 1);
    Mode_3(2000, 500);
    EXPECT_EQ(errno, 0);
}

// Another client's readback: the device answers every open handle, and this
// connection did not read those answers.
vhid::Payload Half(const vhid::Memory &memory, int half)
{
    vhid::Payload payload{};
    std::memcpy(payload.data(), memory.data() + 64 * half, 64);
    return payload;
}

TEST_F(DeviceTest, ReadbackAnswersThisRequestNotAnswersQueuedBeforeIt)
{
    const vhid::Memory before = devtest::PatternMemory();
    vhid::Memory now = before;
    for (std::uint8_t &byte : now)
        byte = static_cast<std::uint8_t>(~byte);
    ASSERT_EQ(Connect(), 1);
    const std::size_t mark = vhid::Events().size();
    // The second half first, then the first, as the memory stood before.
    vhid::QueueInput(Half(before, 1));
    vhid::QueueInput(Half(before, 0));
    vhid::SetMemory(now);
    ASSERT_EQ(vhid::QueuedInput(2), 2);
    std::uint8_t image[128];

    Read128(image);

    EXPECT_EQ(Hex(image, 128), Hex(now.data(), 128));
    EXPECT_EQ(devtest::Trace(vhid::Events(), mark, true), "P2 P2 P2 W1 R2 P2 W1 R2");
    EXPECT_EQ(vhid::QueuedInput(2), 0);
    EXPECT_TRUE(ostrid::DeviceOpen);
}

TEST_F(DeviceTest, ReadbackAfterAnAnswerThatCameLateTakesItsOwn)
{
    // A sequence whose first duration byte is 2 reads as command 2 to the
    // device, which answers it; nobody reads that answer.
    vhid::SetMemory(devtest::PatternMemory());
    ASSERT_EQ(Connect(), 1);
    std::uint8_t durations[96] = {};
    durations[0] = 2;
    durations[64] = 3;
    const std::uint8_t states[32] = {};
    Mode_10(durations, states, 0, 0, 0);
    ASSERT_EQ(vhid::QueuedInput(2), 2);
    std::uint8_t image[128];

    Read128(image);

    EXPECT_EQ(Hex(image, 128), Hex(devtest::PatternMemory().data(), 128));
}

} // namespace
