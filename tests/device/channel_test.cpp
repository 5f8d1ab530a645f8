// The report channel under failure: a write or read that moves nothing closes
// the connection (write handle first), the rest of the command is silent, and
// nothing is sent again until the next OpenDevice. Also the transfer counts.
#include "DeviceTestSupport.h"

#include <climits>
#include <cstring>
#include <string>
#include <tuple>

namespace {

using devtest::DeviceTest;
using devtest::Hex;
using devtest::ReportOf;

struct NamedCommand {
    const char *name;
    void (*run)();
};

const NamedCommand kProgramsUnderFailure[] = {
    {"Mode3", [] { Mode_3(2000, 500); }},
    {"Mode6", [] { Mode_6(); }},
    {"Mode10",
     [] {
         static const std::uint8_t durations[96] = {1, 2, 3};
         static const std::uint8_t states[32] = {1};
         Mode_10(durations, states, 0, 0, 1);
     }},
};

class FailingProgramWrite : public DeviceTest,
                            public ::testing::WithParamInterface<std::tuple<NamedCommand, int>> {};

TEST_P(FailingProgramWrite, ClosesTheConnectionAndSendsNothingMore)
{
    const auto &[command, failingWrite] = GetParam();
    ASSERT_EQ(Connect(), 1);
    vhid::FailWrite(failingWrite);

    command.run();

    // The reports before the failing one went out; the failing one was tried,
    // then both handles closed, the write handle first.
    std::string expected;
    for (int i = 1; i < failingWrite; ++i)
        expected += "W1 ";
    expected += "W1 C1 C2";
    EXPECT_EQ(TraceSinceConnect(), expected);
    EXPECT_EQ(vhid::Writes().size(), static_cast<std::size_t>(failingWrite - 1));
    EXPECT_FALSE(ostrid::DeviceOpen);

    // Later commands do nothing, and CloseDevice closes nothing again.
    std::uint8_t image[128];
    std::memset(image, 0xCC, sizeof image);
    const std::uint8_t zeros[128] = {};
    Mode_1(2000);
    RelayOnOff(1);
    Read128(image);
    CloseDevice();
    EXPECT_EQ(TraceSinceConnect(), expected);
    EXPECT_EQ(Hex(image, 128), Hex(zeros, 128));
    EXPECT_EQ(vhid::CloseCount(1), 1);
    EXPECT_EQ(vhid::CloseCount(2), 1);

    // The next OpenDevice brings the device back.
    ASSERT_EQ(OpenDevice(), 1);
    Mode_6();
    EXPECT_EQ(TraceSinceConnect(), expected + " O3w O4r W3 W3 W3");
}

INSTANTIATE_TEST_SUITE_P(PrologueReport1Report2, FailingProgramWrite,
                         ::testing::Combine(::testing::ValuesIn(kProgramsUnderFailure),
                                            ::testing::Values(1, 2, 3)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_FailingWrite" +
                                    std::to_string(std::get<1>(info.param));
                         });

struct ReadbackFailure {
    const char *name;
    void (*inject)();
    int firstHalfBytes;  // memory bytes 0 ... n-1 arrive, the rest of the half is zero
    int secondHalfBytes; // memory bytes 64 ... 64+n-1 arrive
    const char *trace;
    bool staysOpen;
};

class FailingReadback : public DeviceTest, public ::testing::WithParamInterface<ReadbackFailure> {};

TEST_P(FailingReadback, DeliversZerosForEveryHalfNotRead)
{
    const ReadbackFailure &c = GetParam();
    const vhid::Memory memory = devtest::PatternMemory();
    vhid::SetMemory(memory);
    ASSERT_EQ(Connect(), 1);
    c.inject();
    std::uint8_t image[128];
    std::memset(image, 0xCC, sizeof image);

    Read128(image);

    std::uint8_t expected[128] = {};
    std::memcpy(expected, memory.data(), static_cast<std::size_t>(c.firstHalfBytes));
    std::memcpy(expected + 64, memory.data() + 64, static_cast<std::size_t>(c.secondHalfBytes));
    EXPECT_EQ(Hex(image, 64), Hex(expected, 64));
    EXPECT_EQ(Hex(image + 64, 64), Hex(expected + 64, 64));
    EXPECT_EQ(TraceSinceConnect(), c.trace);
    EXPECT_EQ(ostrid::DeviceOpen, c.staysOpen);
    EXPECT_EQ(vhid::OpenHandleCount(), c.staysOpen ? 2 : 0);

    if (!c.staysOpen) {
        // A second readback on the closed connection touches nothing.
        std::memset(image, 0xCC, sizeof image);
        Read128(image);
        const std::uint8_t zeros[128] = {};
        EXPECT_EQ(Hex(image, 128), Hex(zeros, 128));
        EXPECT_EQ(TraceSinceConnect(), c.trace);
        EXPECT_EQ(vhid::CloseCount(1), 1);
        EXPECT_EQ(vhid::CloseCount(2), 1);
    }
}

const ReadbackFailure kReadbackFailures[] = {
    {"FirstRequestWriteFails", [] { vhid::FailWrite(1); }, 0, 0, "W1 C1 C2", false},
    {"FirstReadFails", [] { vhid::FailRead(1); }, 0, 0, "W1 R2 C1 C2", false},
    {"SecondRequestWriteFails", [] { vhid::FailWrite(2); }, 64, 0, "W1 R2 W1 C1 C2", false},
    {"SecondReadFails", [] { vhid::FailRead(2); }, 64, 0, "W1 R2 W1 R2 C1 C2", false},
    {"DeviceSilent", [] { vhid::SetSilent(true); }, 0, 0, "W1 R2 C1 C2", false},
    // A short read is a read: report id plus 9 payload bytes, the rest zero.
    {"FirstReadShort", [] { vhid::ShortRead(1, 10); }, 9, 64, "W1 R2 W1 R2", true},
    {"SecondReadOnlyReportId", [] { vhid::ShortRead(2, 1); }, 64, 0, "W1 R2 W1 R2", true},
};

INSTANTIATE_TEST_SUITE_P(Injected, FailingReadback, ::testing::ValuesIn(kReadbackFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, ReadAsksForTheAnswerWithAOneSecondTimeout)
{
    vhid::SetSilent(true);
    ASSERT_EQ(Connect(), 1);
    std::uint8_t image[128];

    Read128(image);

    EXPECT_EQ(vhid::ReadCount(), 1);
    EXPECT_EQ(vhid::LastReadTimeoutMs(), 1000);
}

TEST_F(DeviceTest, RelayWriteFailureClosesTheConnection)
{
    ASSERT_EQ(Connect(), 1);
    vhid::FailWrite(1);

    RelayOnOff(1);
    RelayOnOff(0);

    EXPECT_EQ(TraceSinceConnect(), "W1 C1 C2");
    EXPECT_FALSE(ostrid::DeviceOpen);
}

// TransferReport counts ---------------------------------------------------------

struct CountsCase {
    const char *name;
    std::int32_t write;
    std::int32_t read;
    const char *trace;
    bool readsMemory;
};

class TransferCounts : public DeviceTest, public ::testing::WithParamInterface<CountsCase> {};

TEST_P(TransferCounts, OnlyTheSignOfEachCountMatters)
{
    const CountsCase &c = GetParam();
    const vhid::Memory memory = devtest::PatternMemory();
    vhid::SetMemory(memory);
    ASSERT_EQ(Connect(), 1);
    // Command 2 in byte 0, so a written report draws the device's answer.
    ostrid::ReportBuffer[0] = 2;
    for (int i = 1; i < 64; ++i)
        ostrid::ReportBuffer[i] = static_cast<std::uint8_t>(0x50 + i);
    std::memset(ostrid::ReportBuffer + 64, 0xEE, 64);
    std::uint8_t outgoing[64];
    std::memcpy(outgoing, ostrid::ReportBuffer, 64);

    ostrid::TransferReport(c.write, c.read);

    EXPECT_EQ(TraceSinceConnect(), c.trace);
    const auto writes = vhid::Writes();
    const bool wrote = c.trace[0] == 'W';
    ASSERT_EQ(writes.size(), wrote ? 1u : 0u);
    if (wrote) {
        EXPECT_EQ(Hex(writes[0]), Hex(ReportOf(outgoing)));
    }
    // The incoming half is cleared by every transfer and filled by a read.
    const std::uint8_t zeros[64] = {};
    EXPECT_EQ(Hex(ostrid::ReportBuffer + 64, 64), Hex(c.readsMemory ? memory.data() : zeros, 64));
    // A transfer never changes the outgoing half.
    EXPECT_EQ(Hex(ostrid::ReportBuffer, 64), Hex(outgoing, 64));
}

const CountsCase kCounts[] = {
    {"ZeroBoth", 0, 0, "", false},
    {"NegativeBoth", -1, -64, "", false},
    {"LowestBoth", INT_MIN, INT_MIN, "", false},
    {"WriteOne", 1, 0, "W1", false},
    {"WriteSixtyFour", 64, 0, "W1", false},
    {"WriteLargestReadNegative", INT_MAX, -1, "W1", false},
    {"ExchangeOne", 1, 1, "W1 R2", true},
    {"ExchangeSixtyFour", 64, 64, "W1 R2", true},
    {"ExchangeLargest", INT_MAX, INT_MAX, "W1 R2", true},
    // Nothing was asked of the device, so the read finds no answer.
    {"ReadWithoutWrite", 0, 64, "R2 C1 C2", false},
};

INSTANTIATE_TEST_SUITE_P(Counts, TransferCounts, ::testing::ValuesIn(kCounts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, TransferWhileClosedClearsTheIncomingHalfAndTouchesNothing)
{
    vhid::Plug(); // present but never opened
    std::memset(ostrid::ReportBuffer + 64, 0xEE, 64);

    ostrid::TransferReport(1, 64);

    const std::uint8_t zeros[64] = {};
    EXPECT_EQ(devtest::Trace(vhid::Events()), "");
    EXPECT_EQ(Hex(ostrid::ReportBuffer + 64, 64), Hex(zeros, 64));
}

} // namespace
