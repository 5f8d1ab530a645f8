// The exact reports each command puts on the wire, and the payload bytes that
// one-byte commands carry along from the report before them.
#include "DeviceTestSupport.h"
#include "TimerPrograms.h"

#include <cstring>
#include <vector>

namespace {

using devtest::DeviceTest;
using devtest::HeadReport;
using devtest::Hex;
using devtest::kPrograms;
using devtest::PayloadByte;
using devtest::ProgramCase;
using devtest::Report;
using devtest::ReportOf;
using devtest::ReportWith;

// A recognisable outgoing half left by "the previous command": the prologue
// must carry its bytes 1 ... 63, and report 1 of modes 1 to 9 must not.
void FillOutgoingHalf()
{
    for (int i = 0; i < 64; ++i)
        ostrid::ReportBuffer[i] = static_cast<std::uint8_t>(0xA0 + i);
}

Report PrologueAfterFill()
{
    Report report{};
    report[1] = 1;
    for (int i = 1; i < 64; ++i)
        report[static_cast<std::size_t>(i) + 1] = static_cast<std::uint8_t>(0xA0 + i);
    return report;
}

class TimerProgram : public DeviceTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(TimerProgram, SendsPrologueThenDurationsThenStatesAndMode)
{
    const ProgramCase &c = GetParam();
    ASSERT_EQ(Connect(), 1);
    FillOutgoingHalf();

    c.send();

    const auto writes = vhid::Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(Hex(writes[0]), Hex(PrologueAfterFill()));
    EXPECT_EQ(Hex(writes[1]), Hex(HeadReport(c.report1Head)));
    EXPECT_EQ(Hex(writes[2]), Hex(ReportWith(c.report2)));
    EXPECT_EQ(TraceSinceConnect(), "W1 W1 W1");
    // Report 2 stays behind in the outgoing half for the next command.
    EXPECT_EQ(Hex(ReportOf(ostrid::ReportBuffer)), Hex(writes[2]));
}

INSTANTIATE_TEST_SUITE_P(Modes1To9, TimerProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto &info) { return std::string(info.param.name); });

// Mode 10 ------------------------------------------------------------------

// Input arrays as large as the program's (64 host-order durations, 64
// states), with every byte the device may receive distinct and the rest
// marked. Duration i goes out as bytes 4i + 1 ... 4i + 4, least significant
// first, whatever the host's byte order.
struct SequenceInput {
    std::uint32_t durations[64];
    std::uint8_t states[64];
};

SequenceInput PatternSequence()
{
    SequenceInput input{};
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint32_t b = 4 * i + 1;
        input.durations[i] = i < 24 ? b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24 : 0xAAAAAAAA;
    }
    // States 28 ... 31 are non-zero: they must not reach the device.
    for (int i = 0; i < 64; ++i)
        input.states[i] = i < 32 ? static_cast<std::uint8_t>(0x40 + i) : 0xBB;
    return input;
}

struct FlagCase {
    const char *name;
    std::uint8_t repeat;
    std::uint8_t sustain;
    std::uint8_t autoStart;
};

class SequenceProgram : public DeviceTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(SequenceProgram, SendsTwentyFourDurationsTwentyEightStatesAndReversedFlags)
{
    const FlagCase &c = GetParam();
    const SequenceInput input = PatternSequence();
    ASSERT_EQ(Connect(), 1);
    FillOutgoingHalf();

    Mode_10(input.durations, input.states, c.repeat, c.sustain, c.autoStart);

    std::uint8_t report1[64];
    std::uint8_t report2[64];
    for (int i = 0; i < 64; ++i)
        report1[i] = static_cast<std::uint8_t>(i + 1); // durations bytes 0 ... 63
    for (int i = 0; i < 32; ++i)
        report2[i] = static_cast<std::uint8_t>(65 + i); // durations bytes 64 ... 95
    for (int i = 0; i < 28; ++i)
        report2[32 + i] = static_cast<std::uint8_t>(0x40 + i); // states 0 ... 27
    report2[60] = c.autoStart;
    report2[61] = c.sustain;
    report2[62] = c.repeat;
    report2[63] = 10;

    const auto writes = vhid::Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(Hex(writes[0]), Hex(PrologueAfterFill()));
    EXPECT_EQ(Hex(writes[1]), Hex(ReportOf(report1)));
    EXPECT_EQ(Hex(writes[2]), Hex(ReportOf(report2)));
    EXPECT_EQ(TraceSinceConnect(), "W1 W1 W1");
}

const FlagCase kFlags[] = {
    {"NoFlags", 0, 0, 0},
    {"RepeatOnly", 1, 0, 0},
    {"SustainOnly", 0, 1, 0},
    {"AutoStartOnly", 0, 0, 1},
    {"DistinctValues", 0x11, 0x22, 0x33},
};

INSTANTIATE_TEST_SUITE_P(Flags, SequenceProgram, ::testing::ValuesIn(kFlags),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, SequenceProgramReadsOnlyNinetySixDurationBytesAndThirtyTwoStateBytes)
{
    // Exactly sized heap blocks: a read past either end shows under the
    // address sanitizer. Durations are host-order 32-bit values as the
    // program keeps them.
    std::vector<std::uint32_t> durations(24, 0);
    durations[0] = 2000;
    durations[1] = 100;
    durations[2] = 0xFFFFFFFF;
    durations[16] = 0x01020304; // step 17, the first in report 2
    durations[23] = 3600000;    // step 24, the last that fits
    std::vector<std::uint8_t> states(32, 0);
    states[0] = 1;
    states[2] = 1;
    states[27] = 1;
    states[28] = 1; // never sent: byte 60 carries the auto-start flag
    ASSERT_EQ(Connect(), 1);

    Mode_10(durations.data(), states.data(), 1, 0, 0);

    std::uint8_t firstSteps[64] = {0xD0, 0x07, 0, 0, 0x64, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto writes = vhid::Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(Hex(writes[1]), Hex(ReportOf(firstSteps)));
    EXPECT_EQ(Hex(writes[2]), Hex(ReportWith({{0, 0x04},
                                              {1, 0x03},
                                              {2, 0x02},
                                              {3, 0x01},
                                              {28, 0x80},
                                              {29, 0xEE},
                                              {30, 0x36},
                                              {32, 1},
                                              {34, 1},
                                              {59, 1},
                                              {62, 1},
                                              {63, 10}})));
}

// One-byte commands ---------------------------------------------------------

struct RelayCase {
    const char *name;
    std::uint8_t state;
    std::uint8_t command;
};

class RelayCommand : public DeviceTest, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(RelayCommand, SendsStatePlusTenWithThePreviousReportsBytes)
{
    ASSERT_EQ(Connect(), 1);
    Mode_5(0x0A0B0C0D, 0x01020304);
    const Report previous = vhid::Writes().back();

    RelayOnOff(GetParam().state);

    Report expected = previous;
    expected[1] = GetParam().command;
    const auto writes = vhid::Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(Hex(writes[3]), Hex(expected));
    EXPECT_EQ(TraceSinceConnect(), "W1 W1 W1 W1");
}

const RelayCase kRelayStates[] = {
    {"Off", 0, 10},
    {"On", 1, 11},
    {"WrapsToZero", 246, 0},
    {"LargestState", 255, 9},
};

INSTANTIATE_TEST_SUITE_P(States, RelayCommand, ::testing::ValuesIn(kRelayStates),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, PrologueAfterAProgramCarriesThatProgramsSecondReport)
{
    ASSERT_EQ(Connect(), 1);
    Mode_3(2000, 500);
    Mode_1(100);

    const auto writes = vhid::Writes();
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(Hex(writes[2]), Hex(ReportWith({{33, 1}, {63, 3}})));
    EXPECT_EQ(Hex(writes[3]), Hex(ReportWith({{0, 1}, {33, 1}, {63, 3}})));
}

TEST_F(DeviceTest, ReadbackAndRelayCarryTheLastProgramsSecondReport)
{
    vhid::SetMemory(devtest::PatternMemory());
    ASSERT_EQ(Connect(), 1);
    Mode_2(5000);
    std::uint8_t image[128];

    Read128(image);
    RelayOnOff(1);

    const auto writes = vhid::Writes();
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(Hex(writes[3]), Hex(ReportWith({{0, 2}, {32, 1}, {63, 2}})));
    EXPECT_EQ(Hex(writes[4]), Hex(ReportWith({{0, 3}, {32, 1}, {63, 2}})));
    EXPECT_EQ(Hex(writes[5]), Hex(ReportWith({{0, 11}, {32, 1}, {63, 2}})));
    EXPECT_EQ(TraceSinceConnect(), "W1 W1 W1 W1 R2 W1 R2 W1");
}

TEST_F(DeviceTest, ReadbackDeliversBothHalvesOfDeviceMemory)
{
    const vhid::Memory memory = devtest::PatternMemory();
    vhid::SetMemory(memory);
    ASSERT_EQ(Connect(), 1);
    std::uint8_t image[128];
    std::memset(image, 0xCC, sizeof image);

    Read128(image);

    EXPECT_EQ(Hex(image, 128), Hex(memory.data(), 128));
    EXPECT_EQ(TraceSinceConnect(), "W1 R2 W1 R2");
}

TEST_F(DeviceTest, CommandsWhileClosedComposeButSendNothing)
{
    std::uint8_t image[128];
    std::memset(image, 0xCC, sizeof image);
    const std::uint8_t zeros[128] = {};

    Mode_3(2000, 500);
    RelayOnOff(1);
    Read128(image);

    EXPECT_EQ(devtest::Trace(vhid::Events()), "");
    EXPECT_EQ(Hex(image, 128), Hex(zeros, 128));
    // The payloads were still composed: the last one is command 3 over the
    // program's report 2.
    EXPECT_EQ(Hex(ReportOf(ostrid::ReportBuffer)), Hex(ReportWith({{0, 3}, {33, 1}, {63, 3}})));
}

} // namespace
