// One command is one unit on the device: each holds the interface's lock for
// all of its reports and lets go after; one that cannot have the lock fails
// as a failed transfer, with nothing sent. A readback takes the answer to its
// own request, whatever was queued before it.
#include "DeviceTestSupport.h"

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

TEST_P(CommandLock, CommandThatCannotHaveTheLockSendsNothingAndClosesTheConnection)
{
    const CommandCase &c = GetParam();
    vhid::SetMemory(devtest::PatternMemory());
    ASSERT_EQ(Connect(), 1);
    vhid::HoldLockElsewhere(true);
    std::memset(gImage, 0xCC, sizeof gImage);

    c.run();

    EXPECT_TRUE(vhid::Writes().empty());
    EXPECT_EQ(TraceSinceConnect(), "C1 C2");
    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_EQ(ostrid::LostBy, ostrid::ConnectionLoss::Busy);
    EXPECT_EQ(vhid::LocksOpen(), 0);
    if (c.run == kCommands[4].run) {
        const std::uint8_t zeros[128] = {};
        EXPECT_EQ(Hex(gImage, 128), Hex(zeros, 128));
    }

    // Closed as after any failed transfer: nothing more until reopened.
    vhid::HoldLockElsewhere(false);
    c.run();
    EXPECT_TRUE(vhid::Writes().empty());
    ASSERT_EQ(OpenDevice(), 1);
    c.run();
    EXPECT_EQ(vhid::Writes().size(), static_cast<std::size_t>(c.reports));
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
};

class ConnectionLossCause : public DeviceTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ConnectionLossCause, TellsWhichStepFailed)
{
    ASSERT_EQ(Connect(), 1);
    GetParam().arrange();

    Read128(gImage);

    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_EQ(ostrid::LostBy, GetParam().loss);
    CloseDevice();
    EXPECT_EQ(ostrid::LostBy, ostrid::ConnectionLoss::None);
}

INSTANTIATE_TEST_SUITE_P(
    Readback, ConnectionLossCause,
    ::testing::Values(
        LossCase{"RequestFails", [] { vhid::FailWrite(1); }, ostrid::ConnectionLoss::RequestFailed},
        LossCase{"NoAnswer", [] { vhid::SetSilent(true); }, ostrid::ConnectionLoss::NoAnswer},
        LossCase{"AnswerFails", [] { vhid::FailRead(2); }, ostrid::ConnectionLoss::AnswerFailed},
        LossCase{"Unplugged", [] { vhid::Unplug(); }, ostrid::ConnectionLoss::RequestFailed},
        LossCase{"Busy", [] { vhid::HoldLockElsewhere(true); }, ostrid::ConnectionLoss::Busy}),
    [](const auto &info) { return std::string(info.param.name); });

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
