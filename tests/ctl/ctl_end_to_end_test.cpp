// ostridctl end to end: the real tool as a separate process over the virtual
// device, its output, its exit codes and the exact reports on the wire.
#include "DeviceTestSupport.h"
#include "ToolRun.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ctltest::Lines;
using ctltest::Output;
using ctltest::RunTool;
using ctltest::ScratchFolder;
using ctltest::ToolResult;
using devtest::Hex;
using devtest::PayloadByte;
using devtest::Report;
using devtest::ReportWith;

// The build passes the path of the tool in this macro. posix_spawn does not search PATH, so it has
// to be a path that works from the directory the tests run in.
const std::string kTool = OSTRIDCTL_VIRTUAL;
const std::string kDevice = "device";
// Opens, programs, closes: the write handle is 1, the read handle 2.
const std::string kProgramTrace = "O1w O2r W1 W1 W1 C1 C2";

// The TAB goes in front of a field once the line holds something, so the first field must not be
// empty: {"", "a"} would give "a" without a TAB. An empty field further on keeps its TAB, which is
// how kMouse below ends in an empty serial.
std::string Tabbed(const std::vector<std::string> &fields)
{
    std::string line;
    for (const std::string &field : fields)
        line += (line.empty() ? "" : "\t") + field;
    return line;
}

// An interface of another device, with an empty serial text.
const std::string kMouse =
    Tabbed({"interface", "\\\\?\\hid#vid_046d&pid_c52b#7&1&0000", "046d", "c52b", "USB Receiver", ""});

// Only the opening for writing is refused. The interface can still be opened for reading, which is
// why the traces of refused interfaces below show a lone read handle that is opened and closed.
// The index counts the interfaces of the scenario from 0.
std::string FailOpen(int index, const std::string &problem, const std::string &reason)
{
    return Tabbed({"fail-open", std::to_string(index), "write", problem, reason});
}

// Gives the events of a run as one short text, such as "O1w O2r W1 C1 C2": O opens a handle for w
// or r, W writes, R reads and C closes, each with the number of its handle.
std::string Trace(const ToolResult &result) { return devtest::Trace(result.wire.events); }

// Reports are compared as hex text, so a failed check prints bytes that can be read and compared
// by eye.
std::vector<std::string> HexOf(const std::vector<Report> &reports)
{
    std::vector<std::string> hex;
    for (const Report &report : reports)
        hex.push_back(Hex(report));
    return hex;
}

// The report that goes out before the two reports of a program: payload byte 0 is 1. Each pair
// given to ReportWith is a position in the payload and the value there.
Report Prologue() { return ReportWith({{0, 1}}); }

// A sequence file: the three option lines, then the table with the steps,
// each "<state> <h> <min> <sec> <ms>" as six cells with its label.
std::string SequenceFile(const std::vector<std::string> &options,
                         const std::vector<std::vector<std::string>> &steps)
{
    std::vector<std::string> lines = options;
    // The row count covers the header, the steps and one empty row at the end, hence + 2. Four
    // steps give 6 rows of six cells, so the file has 3 option lines, this line and 36 cell lines,
    // 40 in all.
    lines.push_back(std::to_string(steps.size() + 2));
    for (const char *header : {"Timing", "Relay", "h", "min", "sec", "ms"})
        lines.emplace_back(header);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // The label is the first of the six cells, and the five values of the step fill the
        // others. A step with more or fewer values would shift the cells of the rows after it.
        lines.push_back("t" + std::to_string(k + 1));
        lines.insert(lines.end(), steps[k].begin(), steps[k].end());
    }
    // This is the empty last row that the row count above includes.
    lines.insert(lines.end(), 6, "");
    std::string bytes;
    // Each line ends in CR LF, because the tool refuses a file whose lines end in LF alone;
    // RefusedFileNamesWhereItWasRefused covers that case.
    for (const std::string &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

std::string Repeated(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Four steps: a floored one and one whose ms cell is negative among them
// (1 s and -950 ms, 50 ms, floored too).
const std::vector<std::vector<std::string>> kSteps{
    {"On", "0", "0", "1", "0"},
    {"Off", "0", "0", "2", "500"},
    {"On", "0", "0", "0", "50"},
    {"Off", "0", "0", "1", "-950"},
};
// What the tool prints for kSteps: 1 for On or 0 for Off, a TAB and the time in ms. 2 s and 500 ms
// give 2500. The last two steps both come to 50 ms, the fourth as 1000 - 950, and are raised to
// 100.
const std::vector<std::string> kListing{"1\t1000", "0\t2500", "1\t100", "0\t100"};

// Its two reports: durations least significant byte first, the states, the
// flags in reverse order and the mode.
Report SequenceReport1()
{
    // Each step takes four bytes, so step k, counted from 0, starts at payload byte 4k. 1000 is
    // 0x03E8 and goes out as E8 03; 2500 is 0x09C4 and goes out as C4 09 at byte 4; the two
    // floored steps are 0x64 at bytes 8 and 12.
    return ReportWith({{0, 0xE8}, {1, 0x03}, {4, 0xC4}, {5, 0x09}, {8, 0x64}, {12, 0x64}});
}
// The states start at payload byte 32, one byte a step, so the On steps 1 and 3 of kSteps set
// bytes 32 and 34. Bytes 60 to 62 carry the options and byte 63 the mode, 10. The file lists the
// options the other way round: its first line is the one that ends up in byte 62.
Report SequenceReport2(std::uint8_t autoStart, std::uint8_t sustain, std::uint8_t repeat)
{
    return ReportWith({{32, 1}, {34, 1}, {60, autoStart}, {61, sustain}, {62, repeat}, {63, 10}});
}

// GoogleTest builds a new fixture for each test, so each test has a scratch folder of its own,
// removed when the test ends. Several runs inside one test share that folder, and each of them
// overwrites the scenario, output and record files of the one before. A ToolResult holds copies,
// so earlier results stay good.
class Ctl : public ::testing::Test {
  protected:
    ToolResult Run(const std::vector<std::string> &scenario, const std::vector<std::string> &args,
                   Output output = Output::Captured, const std::vector<std::string> &environment = {})
    {
        return RunTool(kTool, folder_, scenario, args, output, environment);
    }
    // Puts a file for the tool to read next to the files of the run and returns its path. Names
    // that RunTool uses itself, such as "scenario" or "record", must be avoided.
    std::string File(const std::string &name, const std::string &bytes) { return folder_.Write(name, bytes); }

  private:
    ScratchFolder folder_;
};

// mode ----------------------------------------------------------------------

struct ModeCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the names of the other cases.
    const char *name;
    std::vector<std::string> args;
    // The payload bytes that differ from zero, as pairs of position and value. An empty list, as
    // for mode 6, stands for a report without times.
    std::vector<PayloadByte> report1;
    std::vector<PayloadByte> report2;
    // The whole of standard output, without its line break.
    const char *said;
};

class CtlMode : public Ctl, public ::testing::WithParamInterface<ModeCase> {};

// A program is exactly three reports, the prologue and then reports 1 and 2, all written through
// the write handle. The trace also checks that both handles are closed at the end, the write
// handle first.
TEST_P(CtlMode, SendsTheMainWindowsProgram)
{
    const ModeCase &c = GetParam();

    const ToolResult result = Run({kDevice}, c.args);

    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, std::string(c.said) + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(HexOf(result.wire.writes), HexOf({Prologue(), ReportWith(c.report1), ReportWith(c.report2)}));
    EXPECT_EQ(Trace(result), kProgramTrace);
}

// In report 1, t1 starts at payload byte 0 and t2 at byte 4, least significant byte first: 2000 ms
// is 0x07D0, sent as D0 07; 1 h is 3600000 ms or 0x36EE80, sent as 80 EE 36; 7.25 s is 7250 ms or
// 0x1C52, sent as 52 1C. A number without a unit counts as ms. Times below 100 ms are raised to
// 100, and the message names the time that was given. Mode 4 without options shows the initial
// times, 2000 and 1000 ms. Byte 63 of report 2 carries the mode.
const ModeCase kModes[] = {
    {"Mode1",
     {"mode", "1", "--t1", "2s"},
     {{0, 0xD0}, {1, 0x07}},
     {{33, 1}, {63, 1}},
     "mode 1 programmed: t1 2000 ms"},
    {"Mode2FlooredToTheShortest",
     {"mode", "2", "--t1", "99"},
     {{0, 100}},
     {{32, 1}, {63, 2}},
     "mode 2 programmed: t1 100 ms (raised from 99 ms, the shortest time the timer takes)"},
    {"Mode3",
     {"mode", "3", "--t1", "1h", "--t2", "100ms"},
     {{0, 0x80}, {1, 0xEE}, {2, 0x36}, {4, 100}},
     {{33, 1}, {63, 3}},
     "mode 3 programmed: t1 3600000 ms, t2 100 ms"},
    {"Mode4InitialTimes",
     {"mode", "4"},
     {{0, 0xD0}, {1, 0x07}, {4, 0xE8}, {5, 0x03}},
     {{33, 1}, {63, 4}},
     "mode 4 programmed: t1 2000 ms, t2 1000 ms"},
    {"Mode5Longest",
     {"mode", "5", "--t1", "4294967295", "--t2", "7.25s"},
     {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0x52}, {5, 0x1C}},
     {{32, 1}, {63, 5}},
     "mode 5 programmed: t1 4294967295 ms, t2 7250 ms"},
    {"Mode6", {"mode", "6"}, {}, {{63, 6}}, "mode 6 programmed"},
    {"Mode7",
     {"mode", "7", "--t1", "1h2m3s"},
     {{0, 0xF8}, {1, 0xCE}, {2, 0x38}},
     {{32, 1}, {63, 7}},
     "mode 7 programmed: t1 3723000 ms"},
    {"Mode8",
     {"mode", "8", "--t1", "90s", "--device", vhid::DevicePath()},
     {{0, 0x90}, {1, 0x5F}, {2, 0x01}},
     {{32, 1}, {63, 8}},
     "mode 8 programmed: t1 90000 ms"},
    {"Mode9ZeroFloored",
     {"mode", "9", "--t1", "0"},
     {{0, 100}},
     {{32, 1}, {63, 9}},
     "mode 9 programmed: t1 100 ms (raised from 0 ms, the shortest time the timer takes)"},
};

// GoogleTest puts the returned text into the test's name, so a failure names its case instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Modes, CtlMode, ::testing::ValuesIn(kModes),
                         [](const auto &info) { return std::string(info.param.name); });

// A program that loses its connection says where, and claims nothing.
struct FailureCase {
    const char *name;
    // Counted from 1: the prologue is write 1, report 1 is write 2 and report 2 is write 3.
    int failingWrite;
    const char *at;
};

class CtlModeFailure : public Ctl, public ::testing::WithParamInterface<FailureCase> {};

// The tool must print nothing on standard output, since the program did not arrive whole. A failed
// write moves no bytes and is not recorded, so a failure at write 3 leaves two reports, the
// prologue and report 1.
TEST_P(CtlModeFailure, ExitsFiveNamingTheReport)
{
    const FailureCase &c = GetParam();

    const ToolResult result = Run({kDevice, Tabbed({"fail-write", std::to_string(c.failingWrite)})},
                                  {"mode", "3", "--t1", "2s", "--t2", "1s"});

    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.out, "");
    // Only this part of the message is compared; its other words are left open here.
    EXPECT_NE(result.err.find(c.at), std::string::npos) << result.err;
    // What went out before the failure, and nothing after it.
    EXPECT_EQ(result.wire.writes.size(), static_cast<std::size_t>(c.failingWrite - 1));
}

const FailureCase kFailures[] = {
    {"AtThePrologue", 1,
     "the connection failed at the prologue, before anything went out; the library closed it"},
    {"AtReport1", 2, "the connection failed at report 1, after the prologue had gone out"},
    {"AtReport2", 3, "the connection failed at report 2, after the prologue and report 1 had gone out"},
};

INSTANTIATE_TEST_SUITE_P(Writes, CtlModeFailure, ::testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// sequence ------------------------------------------------------------------

TEST_F(Ctl, SequenceListsLikeTheSequencerAndSendsModeTen)
{
    // The first option line alone is set, which is the option Repeat: the summary line names it,
    // and byte 62 of report 2 carries it.
    const std::string file = File("four.txt", SequenceFile({"1", "0", "0"}, kSteps));

    const ToolResult result = Run({kDevice}, {"sequence", file});

    EXPECT_EQ(result.code, 0) << result.err;
    // Standard output is the listing of the steps followed by one summary line.
    std::vector<std::string> expected = kListing;
    expected.push_back("sequence of 4 steps programmed as mode 10, option Repeat");
    EXPECT_EQ(Lines(result.out), expected);
    EXPECT_EQ(HexOf(result.wire.writes), HexOf({Prologue(), SequenceReport1(), SequenceReport2(0, 0, 1)}));
    EXPECT_EQ(Trace(result), kProgramTrace);
}

TEST_F(Ctl, DryRunPrintsTheReportsAndTouchesNoDevice)
{
    const std::string file = File("four.txt", SequenceFile({"1", "0", "0"}, kSteps));

    // The device is plugged in although a dry run has no use for it. Had the tool looked for it,
    // the count of enumerations below would not be 0.
    const ToolResult result = Run({kDevice}, {"sequence", file, "--dry-run"});

    EXPECT_EQ(result.code, 0) << result.err;
    // The listing is the same as in a real run, but three lines with the reports take the place of
    // the summary.
    std::vector<std::string> expected = kListing;
    expected.push_back("the prologue: " + Hex(Prologue()));
    expected.push_back("report 1: " + Hex(SequenceReport1()));
    expected.push_back("report 2: " + Hex(SequenceReport2(0, 0, 1)));
    EXPECT_EQ(Lines(result.out), expected);
    EXPECT_EQ(result.wire.enumerations, 0);
    EXPECT_TRUE(result.wire.events.empty()) << Trace(result);
}

// The one option the sequencer keeps of those a file sets goes out.
struct OptionCase {
    // The three option lines of the file in their order: Repeat, then sustain, then auto start.
    std::vector<std::string> lines;
    // These three are the expected payload bytes 60, 61 and 62 of report 2, in the reverse order
    // of the lines.
    std::uint8_t autoStart;
    std::uint8_t sustain;
    std::uint8_t repeat;
};

class CtlSequenceOptions : public Ctl, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CtlSequenceOptions, LastSetOptionGoesOut)
{
    const OptionCase &c = GetParam();
    const std::string file = File("options.txt", SequenceFile(c.lines, kSteps));

    // The scenario is empty, so no device is present at all, and the dry run still has to succeed.
    const ToolResult result = Run({}, {"sequence", file, "--dry-run"});

    ASSERT_EQ(result.code, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    // Four step lines and three report lines. Checking the count with ASSERT keeps back() from
    // being called on an empty list.
    ASSERT_EQ(lines.size(), kListing.size() + 3);
    EXPECT_EQ(lines.back(), "report 2: " + Hex(SequenceReport2(c.autoStart, c.sustain, c.repeat)));
}

// When several lines are set, the last one wins: 1, 1, 0 sends sustain alone and 1, 1, 1 auto
// start alone. The last two cases use odd numbers. 2 and -1 count as set, while $100, which is 256
// in hexadecimal, does not, as if only the low byte were looked at: 256 leaves 0 there.
INSTANTIATE_TEST_SUITE_P(
    Files, CtlSequenceOptions,
    ::testing::Values(OptionCase{{"0", "0", "0"}, 0, 0, 0}, OptionCase{{"1", "0", "0"}, 0, 0, 1},
                      OptionCase{{"0", "1", "0"}, 0, 1, 0}, OptionCase{{"1", "1", "0"}, 0, 1, 0},
                      OptionCase{{"0", "0", "1"}, 1, 0, 0}, OptionCase{{"1", "1", "1"}, 1, 0, 0},
                      OptionCase{{"256", "-1", "0"}, 0, 1, 0}, OptionCase{{"2", "0", "$100"}, 0, 0, 1}),
    [](const auto &info) {
        // Digits are kept and other characters become underscores, since a test name allows few
        // characters. 256, -1, 0 gives "Lines256_10", and 2, 0, $100 gives "Lines20_100". Two
        // cases whose lines led to the same name would clash.
        std::string name = "Lines";
        for (const std::string &line : info.param.lines)
            for (const char c : line)
                name += std::isdigit(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// relay and read ----------------------------------------------------------

TEST_F(Ctl, RelaySendsItsOneByteCommand)
{
    // A relay command is a single report with no prologue before it: payload byte 0 is 11 for on
    // and 10 for off. The trace therefore has one W where a program has three.
    for (const auto &[state, command] : {std::pair{"on", 11}, std::pair{"off", 10}}) {
        const ToolResult result = Run({kDevice}, {"relay", state});

        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.out, std::string("relay ") + state + "\n");
        EXPECT_EQ(HexOf(result.wire.writes), HexOf({ReportWith({{0, static_cast<std::uint8_t>(command)}})}));
        EXPECT_EQ(Trace(result), "O1w O2r W1 C1 C2");
    }
}

// Writes each byte as two digits, the high half first, so 128 becomes "80". The 128 bytes give the
// 256 digits that a scenario's memory line must have.
std::string MemoryHex(const vhid::Memory &memory)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint8_t byte : memory) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

// The scenario line that fills the memory with 128, 129 and so on up to 255. Each byte differs
// from the others, so a byte read from the wrong place shows up in the output.
const std::string kPatternMemory = Tabbed({"memory", MemoryHex(devtest::PatternMemory())});

TEST_F(Ctl, ReadListsTheMemoryAsTheSequencerDoes)
{
    const ToolResult result = Run({kDevice, kPatternMemory}, {"read"});

    EXPECT_EQ(result.code, 0) << result.err;
    // Byte i of the pattern is 128 + i.
    std::vector<std::string> expected{"Reading from FLASH: "};
    for (int line = 0; line < 16; ++line) {
        std::string text;
        for (int j = 0; j < 8; ++j)
            text += std::to_string(128 + 8 * line + j) + '\t';
        expected.push_back(text);
        if (line == 7)
            expected.emplace_back();
    }
    EXPECT_EQ(Lines(result.out), expected);
    // The memory comes in two halves. Payload byte 0 is 2 in the request for bytes 0 to 63 and 3
    // in the one for bytes 64 to 127. The trace shows that each answer is read before the next
    // request goes out.
    EXPECT_EQ(HexOf(result.wire.writes), HexOf({ReportWith({{0, 2}}), ReportWith({{0, 3}})}));
    EXPECT_EQ(Trace(result), "O1w O2r W1 R2 W1 R2 C1 C2");
}

TEST_F(Ctl, ReadAsHexAndAsJson)
{
    // Both runs use the same folder. The first result keeps its own copy of the output, so the
    // second run does not disturb it.
    const ToolResult hex = Run({kDevice, kPatternMemory}, {"read", "--hex"});
    const ToolResult json = Run({kDevice, kPatternMemory}, {"read", "--json"});

    ASSERT_EQ(hex.code, 0) << hex.err;
    const std::vector<std::string> lines = Lines(hex.out);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F");
    EXPECT_EQ(lines[7], "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF");

    ASSERT_EQ(json.code, 0) << json.err;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    ASSERT_EQ(parsed.at("memory").size(), 128u);
    for (std::size_t i = 0; i < 128; ++i)
        EXPECT_EQ(parsed["memory"][i].get<int>(), 128 + static_cast<int>(i)) << i;
}

// A readback that fails says which step did: a request, or the answer to
// one that went out. It lists nothing, not even the half it read.
struct ReadFailureCase {
    const char *name;
    // A complete scenario line, with its TAB written out, added after the device and its memory.
    const char *scenario;
    const char *message;
};

class CtlReadFailure : public Ctl, public ::testing::WithParamInterface<ReadFailureCase> {};

// Standard output must stay empty even when the second half fails, so the tool may not print the
// first half as soon as it has it. The whole of standard error is compared, which also rules out a
// second message.
TEST_P(CtlReadFailure, ExitsFiveSayingWhichStepFailed)
{
    const ReadFailureCase &c = GetParam();

    const ToolResult result = Run({kDevice, kPatternMemory, c.scenario}, {"read"});

    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("ostridctl: ") + c.message + "\n");
}

// The readback takes four steps: request, answer, request, answer. fail-write 1 and 2 hit the two
// requests and fail-read 1 and 2 the two answers. A device that does not answer at all is told
// apart from one that goes away, because its message names the time the tool waited.
const ReadFailureCase kReadFailures[] = {
    {"FirstRequestFails", "fail-write\t1",
     "the connection failed at the request for memory bytes 0 to 63, before anything went out; the library "
     "closed it, so the memory could not be read"},
    {"SecondRequestFails", "fail-write\t2",
     "the connection failed at the request for memory bytes 64 to 127, after the request for memory bytes 0 "
     "to 63 had gone out; the library closed it, so the memory could not be read"},
    {"NoAnswer", "silent",
     "the timer did not answer the request for memory bytes 0 to 63 within 1 s; the library closed the "
     "connection, so the memory could not be read"},
    {"GoneAtTheFirstAnswer", "fail-read\t1",
     "the connection failed at the answer to the request for memory bytes 0 to 63, which had gone out; the "
     "library closed it, so the memory could not be read"},
    {"GoneAtTheSecondAnswer", "fail-read\t2",
     "the connection failed at the answer to the request for memory bytes 64 to 127, which had gone out; the "
     "library closed it, so the memory could not be read"},
};

INSTANTIATE_TEST_SUITE_P(Steps, CtlReadFailure, ::testing::ValuesIn(kReadFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// Another program holds the timer past the wait: every command that talks to
// it exits 7, having sent nothing.
class CtlBusy : public Ctl, public ::testing::WithParamInterface<std::vector<std::string>> {};

// The parameter is the command line itself. The trace shows both handles opened and closed with no
// write between them, so the tool finds out that the timer is busy after opening it and before
// sending anything.
TEST_P(CtlBusy, ExitsSevenWithNothingSent)
{
    const ToolResult result = Run({kDevice, kPatternMemory, "busy"}, GetParam());

    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "ostridctl: the timer is busy: the programs ahead of this one kept it for longer than 3 s; "
              "nothing was sent (try again when they are done)\n");
    EXPECT_TRUE(result.wire.writes.empty());
    EXPECT_EQ(Trace(result), "O1w O2r C1 C2");
}

// The name of a test is the first word of its command line, so two cases with the same command
// would clash.
INSTANTIATE_TEST_SUITE_P(Commands, CtlBusy,
                         ::testing::Values(std::vector<std::string>{"mode", "3", "--t1", "2s", "--t2", "1s"},
                                           std::vector<std::string>{"relay", "on"},
                                           std::vector<std::string>{"read"}),
                         [](const auto &info) { return info.param[0]; });

// list ----------------------------------------------------------------------

// Another interface of the timer: the same serial and port.
const std::string kSecondInterface = "hid#vid_1209&pid_0001#/dev/hidraw7";
// The product is "-", no text at all, so the listing leaves the product out for this interface and
// the JSON shows null.
const std::string kTimersSecondInterface =
    Tabbed({"interface", kSecondInterface, "1209", "0001", "-", "OT000001", "1-2"});

// The timer's two interfaces (the second refusing to open) and a mouse.
const std::vector<std::string> kTwoTimersAndAMouse{
    kDevice,
    kMouse,
    kTimersSecondInterface,
    FailOpen(2, "permission", "Permission denied"),
};

TEST_F(Ctl, ListShowsTheTimersInterfacesAndWhyOneDoesNotOpen)
{
    const ToolResult result = Run(kTwoTimersAndAMouse, {"list"});

    EXPECT_EQ(result.code, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    // At least two, not exactly two, because on Linux the advice on access rights follows the
    // lines of the interfaces.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], vhid::DevicePath() +
                            "  1209:0001  product \"Ostrid Timer\"  serial \"OT000001\"  port 1-2  usable");
    EXPECT_EQ(lines[1],
              "hid#vid_1209&pid_0001#/dev/hidraw7  1209:0001  serial \"OT000001\"  port 1-2  cannot "
              "be opened: Permission denied");
#ifdef __linux__
    // The advice holds the commands as they would be typed, one to a line, so the line break and
    // the indent between them are part of the check.
    EXPECT_NE(result.out.find("sudo udevadm control --reload-rules\n    sudo udevadm trigger\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("70-ostrid-timer.rules"), std::string::npos);
#endif
    // Without --all the mouse is not listed, and the trace below has no event for it either.
    EXPECT_EQ(result.out.find("USB Receiver"), std::string::npos);
    // Every probe closes what it opened; the refused interface is still
    // opened for reading, as the library's search does.
    EXPECT_EQ(Trace(result), "O1w O2r C1 C2 O3r C3");
}

TEST_F(Ctl, ListAllAsJsonParsesBack)
{
    const ToolResult result = Run(kTwoTimersAndAMouse, {"list", "--all", "--json"});

    ASSERT_EQ(result.code, 0) << result.err;
    const nlohmann::json parsed = nlohmann::json::parse(result.out);
    EXPECT_EQ(parsed.at("identity"), "vid_1209&pid_0001");
    const nlohmann::json &interfaces = parsed.at("interfaces");
    // With --all the mouse is included, so there are three entries. ASSERT stops the test here if
    // one is missing, before the entries are looked at one by one.
    ASSERT_EQ(interfaces.size(), 3u);

    EXPECT_EQ(interfaces[0].at("path"), vhid::DevicePath());
    EXPECT_EQ(interfaces[0].at("vendor_id"), "1209");
    EXPECT_EQ(interfaces[0].at("product_id"), "0001");
    EXPECT_EQ(interfaces[0].at("product"), "Ostrid Timer");
    EXPECT_EQ(interfaces[0].at("serial"), "OT000001");
    EXPECT_EQ(interfaces[0].at("port"), "1-2");
    EXPECT_EQ(interfaces[0].at("timer"), true);
    EXPECT_EQ(interfaces[0].at("usable"), true);

    // Listed by serial, then port, then path: the mouse, enumerated second
    // and without a serial, comes last.
    EXPECT_EQ(interfaces[1].at("path"), kSecondInterface);
    // The interface can be opened for reading but not for writing, and that is not enough to count
    // as usable.
    EXPECT_EQ(interfaces[1].at("usable"), false);
    EXPECT_EQ(interfaces[1].at("problem"), "no-permission");
    EXPECT_EQ(interfaces[1].at("reason"), "Permission denied");
#ifdef __linux__
    EXPECT_NE(interfaces[1].at("remedy").get<std::string>().find("udevadm trigger"), std::string::npos);
#endif

    EXPECT_EQ(interfaces[2].at("vendor_id"), "046d");
    EXPECT_EQ(interfaces[2].at("product"), "USB Receiver");
    // The scenario gives the mouse an empty serial rather than none, and the JSON still shows
    // null. The port is null because the line has no seventh field.
    EXPECT_TRUE(interfaces[2].at("serial").is_null());
    EXPECT_TRUE(interfaces[2].at("port").is_null());
    EXPECT_EQ(interfaces[2].at("timer"), false);
    EXPECT_EQ(interfaces[2].at("usable"), true);
}

// The JSON byte for byte as scripts have always read it: the key order, one
// interface a line, the blanks and the escapes.
TEST_F(Ctl, JsonIsLaidOutAsEver)
{
    // The refusal is "busy" here, not a missing permission, so the entry has a problem and a
    // reason but a null remedy: changing access rights would not help.
    const ToolResult list =
        Run({kDevice, kMouse, kTimersSecondInterface, FailOpen(2, "busy", "Device or resource busy")},
            {"list", "--all", "--json"});
    const ToolResult none = Run({}, {"list", "--json"});
    const ToolResult read = Run({kDevice, kPatternMemory}, {"read", "--json"});

    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out, R"json({
  "identity": "vid_1209&pid_0001",
  "interfaces": [
    {"path": "\\\\?\\hid#vid_1209&pid_0001#7&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", "system_path": "\\\\?\\hid#vid_1209&pid_0001#7&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", "vendor_id": "1209", "product_id": "0001", "product": "Ostrid Timer", "serial": "OT000001", "port": "1-2", "timer": true, "usable": true},
    {"path": "hid#vid_1209&pid_0001#/dev/hidraw7", "system_path": "hid#vid_1209&pid_0001#/dev/hidraw7", "vendor_id": "1209", "product_id": "0001", "product": null, "serial": "OT000001", "port": "1-2", "timer": true, "usable": false, "problem": "busy", "reason": "Device or resource busy", "remedy": null},
    {"path": "\\\\?\\hid#vid_046d&pid_c52b#7&1&0000", "system_path": "\\\\?\\hid#vid_046d&pid_c52b#7&1&0000", "vendor_id": "046d", "product_id": "c52b", "product": "USB Receiver", "serial": null, "port": null, "timer": false, "usable": true}
  ]
}
)json");
    // With nothing found the exit code is 3, but the output is still a complete JSON document with
    // an empty list, so a script can parse it in either case.
    EXPECT_EQ(none.code, 3);
    EXPECT_EQ(none.out, "{\n  \"identity\": \"vid_1209&pid_0001\",\n  \"interfaces\": []\n}\n");
    // Builds the expected line from 128 to 255, which makes 128 numbers on a single line.
    std::string memory = "{\"memory\": [128";
    for (int byte = 129; byte < 256; ++byte)
        memory += ", " + std::to_string(byte);
    EXPECT_EQ(read.out, memory + "]}\n");
}

// The udev rule covers the timer only: another device's refusal gets no remedy.
TEST_F(Ctl, ListAllOffersNoRemedyForAnotherDevice)
{
    // The mouse is interface 1. The timer itself opens, so both runs exit 0 although one of the
    // listed interfaces is refused.
    const std::vector<std::string> scenario{kDevice, kMouse, FailOpen(1, "permission", "Permission denied")};

    const ToolResult text = Run(scenario, {"list", "--all"});
    const ToolResult json = Run(scenario, {"list", "--all", "--json"});

    EXPECT_EQ(text.code, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    // Exactly two lines, one for each interface: advice after them would make the count larger and
    // fail here.
    ASSERT_EQ(lines.size(), 2u) << text.out;
    EXPECT_EQ(lines[1],
              "\\\\?\\hid#vid_046d&pid_c52b#7&1&0000  046d:c52b  product \"USB Receiver\"  cannot be "
              "opened: Permission denied");
    ASSERT_EQ(json.code, 0) << json.err;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed.at("interfaces").at(1).at("problem"), "no-permission");
    EXPECT_TRUE(parsed["interfaces"][1].at("remedy").is_null());
}

// --device picks one of several interfaces -----------------------------------

TEST_F(Ctl, DevicePicksTheNamedInterface)
{
    const std::vector<std::string> twoInterfaces{kDevice, kTimersSecondInterface};

    // Without --device the first interface of the timer serves.
    const ToolResult first = Run(twoInterfaces, {"relay", "on"});
    const ToolResult picked = Run(twoInterfaces, {"relay", "on", "--device", kSecondInterface});

    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_EQ(picked.code, 0) << picked.err;
    // One entry for each event: two opens, one write and two closes, all five on interface 0. With
    // --device the same five are on interface 1, so the tool does not even probe the other one.
    EXPECT_EQ(first.wire.eventInterfaces, (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(picked.wire.eventInterfaces, (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(Trace(picked), "O1w O2r W1 C1 C2");
}

TEST_F(Ctl, WithoutDeviceTheFirstThatOpensIsUsed)
{
    // The first interface refuses to open for writing, so the tool moves on to the second one by
    // itself.
    const ToolResult result =
        Run({kDevice, kTimersSecondInterface, FailOpen(0, "busy", "Device or resource busy")}, {"mode", "6"});

    ASSERT_EQ(result.code, 0) << result.err;
    // Two events on interface 0, the opening for reading and its close, then seven on interface 1:
    // two opens, three writes and two closes. The refused opening took no handle number, so the
    // write handle is 2 and the read handle 3.
    EXPECT_EQ(result.wire.eventInterfaces, (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Trace(result), "O1r C1 O2w O3r W2 W2 W2 C2 C3");
}

// more than one timer -----------------------------------------------------------

// The timer (serial OT000001 at port 1-2, interface 0) and a second one
// (interface 1).
std::vector<std::string> WithSecondTimer(const std::string &serial, const std::string &port)
{
    // The second timer has the same vendor and product numbers and product text as the first, at a
    // path of its own. "-" for the serial gives a timer without one.
    return {kDevice, Tabbed({"timer", serial, port})};
}

struct ChoiceCase {
    const char *name;
    // Unlike in other tables, the device is not added by the test: the scenario has to name it.
    std::vector<std::string> scenario;
    std::vector<std::string> args;
    // "NAME=value" entries added to the tool's environment for this run alone.
    std::vector<std::string> environment;
    int code;
    int reached;                   // the interface every event was on; -1 when none was opened
    std::vector<std::string> said; // each appears on stderr
};

class CtlTimerChoice : public Ctl, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(CtlTimerChoice, ReachesTheChosenTimerOrNone)
{
    const ChoiceCase &c = GetParam();
    // The arguments are copied because "@sequence" stands for a file that does not exist until the
    // fixture has its folder. The table is built before that and cannot know the path.
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(arg == "@sequence" ? File("four.txt", SequenceFile({"1", "0", "0"}, kSteps)) : arg);

    const ToolResult result = Run(c.scenario, args, Output::Captured, c.environment);

    EXPECT_EQ(result.code, c.code) << result.err;
    for (const std::string &text : c.said)
        EXPECT_NE(result.err.find(text), std::string::npos) << "missing: " << text << "\nstderr:\n"
                                                            << result.err;
    if (c.reached < 0) {
        // A wrong or unclear choice must be noticed before any interface is opened, not just
        // before something is sent.
        EXPECT_TRUE(result.wire.events.empty()) << Trace(result);
        EXPECT_TRUE(result.wire.writes.empty());
        return;
    }
    // Without this check an empty run would pass the comparison below, since the expected list
    // takes its length from the result.
    ASSERT_FALSE(result.wire.writes.empty());
    // Expects the same interface for each event, so a run that so much as opened the other timer
    // fails.
    EXPECT_EQ(result.wire.eventInterfaces, std::vector<int>(result.wire.eventInterfaces.size(), c.reached));
}

// The timers present, in the words of the messages. Several cases share this text, which names
// each timer by its serial and port.
const std::string kBothPresent = "serial \"OT000001\" at port 1-2 and serial \"OT000002\" at port 1-3";

// A choice can come from --serial, --port or the two environment variables, and an option goes
// before a variable. An empty variable counts as not set. The exit code is 2 when the choice is
// unclear or the options exclude each other, and 3 when no timer fits. If two timers share a
// serial, the message proposes --port alone, as the serial would not tell them apart. --device
// with --serial is refused as a usage error, so the path "x" does not lead to code 3.
const ChoiceCase kChoices[] = {
    {"SerialOnRelay",
     WithSecondTimer("OT000002", "1-3"),
     {"relay", "on", "--serial", "OT000002"},
     {},
     0,
     1,
     {}},
    {"SerialOnMode", WithSecondTimer("OT000002", "1-3"), {"mode", "6", "--serial", "OT000001"}, {}, 0, 0, {}},
    {"SerialOnSequence",
     WithSecondTimer("OT000002", "1-3"),
     {"sequence", "@sequence", "--serial", "OT000002"},
     {},
     0,
     1,
     {}},
    {"PortOnRead", WithSecondTimer("OT000002", "1-3"), {"read", "--port", "1-3"}, {}, 0, 1, {}},
    {"SerialAndPortOfOneTimer",
     WithSecondTimer("OT000002", "1-3"),
     {"relay", "off", "--serial", "OT000002", "--port", "1-3"},
     {},
     0,
     1,
     {}},
    {"SerialFromTheEnvironment",
     WithSecondTimer("OT000002", "1-3"),
     {"mode", "1"},
     {"OSTRID_TIMER_SERIAL=OT000002"},
     0,
     1,
     {}},
    {"PortFromTheEnvironment",
     WithSecondTimer("OT000002", "1-3"),
     {"read", "--hex"},
     {"OSTRID_TIMER_PORT=1-3"},
     0,
     1,
     {}},
    {"OptionBeforeTheEnvironment",
     WithSecondTimer("OT000002", "1-3"),
     {"relay", "on", "--serial", "OT000001"},
     {"OSTRID_TIMER_SERIAL=OT000002"},
     0,
     0,
     {}},
    {"EmptyVariableChoosesNothing",
     {kDevice},
     {"relay", "on"},
     {"OSTRID_TIMER_SERIAL=", "OSTRID_TIMER_PORT="},
     0,
     0,
     {}},
    {"TwoTimersNoChoice",
     WithSecondTimer("OT000002", "1-3"),
     {"mode", "3"},
     {},
     2,
     -1,
     {"ostridctl: more than one timer is present: " + kBothPresent +
      "; choose one with --serial TEXT or --port PORT (or --device PATH); nothing was sent\n"}},
    {"UnknownSerial",
     WithSecondTimer("OT000002", "1-3"),
     {"relay", "on", "--serial", "OT-9"},
     {},
     3,
     -1,
     {"ostridctl: no timer present has the serial 'OT-9'; the timers present: " + kBothPresent + "\n"}},
    {"UnknownSerialFromTheEnvironment",
     {kDevice},
     {"relay", "on"},
     {"OSTRID_TIMER_SERIAL=OT-9"},
     3,
     -1,
     {"no timer present has the serial 'OT-9' (from OSTRID_TIMER_SERIAL or OSTRID_TIMER_PORT); the timers "
      "present: serial \"OT000001\" at port 1-2\n"}},
    {"SerialAndPortOfTwoTimers",
     WithSecondTimer("OT000002", "1-3"),
     {"read", "--serial", "OT000001", "--port", "1-3"},
     {},
     3,
     -1,
     {"no timer present has the serial 'OT000001' and the port '1-3'"}},
    {"SharedSerial",
     WithSecondTimer("OT000001", "1-3"),
     {"relay", "on", "--serial", "OT000001"},
     {},
     2,
     -1,
     {"more than one timer has the serial 'OT000001': serial \"OT000001\" at port 1-2 and serial "
      "\"OT000001\" at port 1-3; choose one with --port PORT (or --device PATH); nothing was sent\n"}},
    {"SharedSerialAndPort",
     WithSecondTimer("OT000001", "1-3"),
     {"relay", "on", "--serial", "OT000001", "--port", "1-3"},
     {},
     0,
     1,
     {}},
    {"TimerWithoutSerialByPort", WithSecondTimer("-", "1-3"), {"relay", "on", "--port", "1-3"}, {}, 0, 1, {}},
    {"TimerWithoutSerialNamed",
     WithSecondTimer("-", "1-3"),
     {"relay", "on"},
     {},
     2,
     -1,
     {"serial \"OT000001\" at port 1-2 and no serial at port 1-3"}},
    {"DeviceWithSerial",
     WithSecondTimer("OT000002", "1-3"),
     {"relay", "on", "--device", "x", "--serial", "OT000002"},
     {},
     2,
     -1,
     {"--device names one interface, so it takes no --serial or --port", "Usage: ostridctl relay"}},
    {"DryRunWithSerial",
     {kDevice},
     {"sequence", "@sequence", "--dry-run", "--serial", "OT000001"},
     {},
     2,
     -1,
     {"--dry-run touches no device, so it takes no --device, --serial or --port"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CtlTimerChoice, ::testing::ValuesIn(kChoices),
                         [](const auto &info) { return std::string(info.param.name); });

// A lone timer: the same names choose it, an unknown one does not.
TEST_F(Ctl, OneTimerIsChosenByItsNamesAndNotByOthers)
{
    // Serial and port are tried separately. With a single timer present the tool could do without
    // a choice, so the third run checks that a name that does not fit is still refused and not
    // passed over.
    const ToolResult bySerial = Run({kDevice}, {"relay", "on", "--serial", "OT000001"});
    const ToolResult byPort = Run({kDevice}, {"relay", "on", "--port", "1-2"});
    const ToolResult unknown = Run({kDevice}, {"relay", "on", "--port", "1-9"});

    EXPECT_EQ(bySerial.code, 0) << bySerial.err;
    EXPECT_EQ(Trace(bySerial), "O1w O2r W1 C1 C2");
    EXPECT_EQ(byPort.code, 0) << byPort.err;
    EXPECT_EQ(Trace(byPort), "O1w O2r W1 C1 C2");
    EXPECT_EQ(unknown.code, 3);
    EXPECT_EQ(unknown.err, "ostridctl: no timer present has the port '1-9'; the timers present: serial "
                           "\"OT000001\" at port 1-2\n");
    // No event at all: the lone timer was not opened, although it was the only candidate.
    EXPECT_TRUE(unknown.wire.events.empty());
}

TEST_F(Ctl, ListShowsTwoTimersBySerial)
{
    // Enumerated second, listed first: OT000000 comes before OT000001.
    const ToolResult result = Run(WithSecondTimer("OT000000", "1-3"), {"list"});

    ASSERT_EQ(result.code, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    // The path ends in "-1" because the scenario loader numbers extra timers from 1.
    EXPECT_EQ(lines[0], vhid::DevicePath() + "-1  1209:0001  product \"Ostrid Timer\"  serial \"OT000000\"  "
                                             "port 1-3  usable");
    EXPECT_EQ(lines[1], vhid::DevicePath() + "  1209:0001  product \"Ostrid Timer\"  serial \"OT000001\"  "
                                             "port 1-2  usable");
}

// exit codes ------------------------------------------------------------------

struct ExitCase {
    const char *name;
    // The complete scenario; the device is present only where it is listed.
    std::vector<std::string> scenario;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> said; // each appears on stderr
};

class CtlExit : public Ctl, public ::testing::WithParamInterface<ExitCase> {};

// What the cases have in common: a run that fails in one of these ways prints nothing on standard
// output and sends no report. The texts are looked for anywhere in standard error, because a usage
// error adds the usage after its message.
TEST_P(CtlExit, ExitsWithItsCodeAndSaysWhy)
{
    const ExitCase &c = GetParam();
    std::vector<std::string> args;
    // "@refused" stands for a file whose second option line is "yes", where a number belongs.
    for (const std::string &arg : c.args)
        args.push_back(arg == "@refused" ? File("refused.txt", "1\r\nyes\r\n0\r\n3\r\n") : arg);

    const ToolResult result = Run(c.scenario, args);

    EXPECT_EQ(result.code, c.code);
    for (const std::string &text : c.said)
        EXPECT_NE(result.err.find(text), std::string::npos) << "missing: " << text << "\nstderr:\n"
                                                            << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.wire.writes.empty());
}

// The message for a missing timer, shared by a command that needs one and by list.
const std::string kNoIdentity = "no HID interface carries the timer's identity vid_1209&pid_0001";

// The codes tell a script what kind of failure it met: 2 for a wrong command line, 3 for no such
// timer, 4 for a timer that cannot be opened and 6 for a sequence file that is refused or cannot
// be read. The usage cases have the device plugged in, so their code cannot come from a missing
// timer.
const ExitCase kExits[] = {
    {"UsageT2OnAModeWithoutIt",
     {kDevice},
     {"mode", "1", "--t2", "5s"},
     2,
     {"ostridctl mode: mode 1 takes no t2, so no --t2", "Usage: ostridctl mode [-h]"}},
    {"UsageT1OnModeSix", {kDevice}, {"mode", "6", "--t1", "5s"}, 2, {"mode 6 takes no time"}},
    {"UsageBadTime",
     {kDevice},
     {"mode", "3", "--t2", "1h-2m"},
     2,
     {"--t2: '1h-2m' is not a time: a time cannot be negative", "Usage: ostridctl mode"}},
    {"UsageModeTen", {kDevice}, {"mode", "10"}, 2, {"'ostridctl sequence FILE'"}},
    {"UsageNoSuchMode", {kDevice}, {"mode", "11"}, 2, {"there is no mode 11"}},
    {"UsageUnknownCommand",
     {kDevice},
     {"switch"},
     2,
     {"ostridctl: there is no command 'switch'", "Usage: ostridctl [-hV]"}},
    {"UsageRelayState",
     {kDevice},
     {"relay", "toggle"},
     2,
     {"ostridctl relay: the relay goes on or off, not 'toggle'", "Usage: ostridctl relay"}},
    {"UsageHexAndJson",
     {kDevice},
     {"read", "--hex", "--json"},
     2,
     {"--hex and --json exclude each other", "Usage: ostridctl read"}},
    {"UsageUnknownOption",
     {kDevice},
     {"mode", "1", "--t3", "1s"},
     2,
     {"ostridctl mode: unrecognized option '--t3'", "Usage: ostridctl mode [-h]"}},
    {"UsageMissingFile", {kDevice}, {"sequence"}, 2, {"the sequence FILE is missing"}},
    {"UsageCommandMissing", {kDevice}, {}, 2, {"a command is missing", "Usage: ostridctl [-hV]"}},
    {"NoDevice", {kMouse}, {"mode", "1"}, 3, {kNoIdentity, "ostridctl list --all"}},
    {"NoDeviceAtThatPath",
     {kDevice},
     {"relay", "off", "--device", "/dev/hidraw9"},
     3,
     {"no HID interface has the path '/dev/hidraw9'"}},
    {"DeviceIsNotTheTimer",
     {kDevice, kMouse},
     {"read", "--device", "\\\\?\\hid#vid_046d&pid_c52b#7&1&0000"},
     3,
     {"is not the timer", "does not carry vid_1209&pid_0001"}},
    {"CannotOpen",
     {kDevice, FailOpen(0, "permission", "Permission denied")},
     {"relay", "on"},
     4,
     {
         "the timer was found but cannot be opened for writing and reading:\n  " + vhid::DevicePath() +
             ": Permission denied",
#ifdef __linux__
         "sudo udevadm trigger",
#endif
     }},
    {"CannotOpenTheNamedOne",
     {kDevice, FailOpen(0, "busy", "Device or resource busy")},
     {"mode", "6", "--device", vhid::DevicePath()},
     4,
     {"Device or resource busy"}},
    {"RefusedFile", {kDevice}, {"sequence", "@refused"}, 6, {"'yes' is not a valid integer value"}},
    // Named by the whole path given: the name alone does not say which
    // folder it was looked for in.
    {"MissingFile",
     {kDevice},
     {"sequence", "/nonexistent/seq.txt"},
     6,
     {"ostridctl: Cannot open file \"/nonexistent/seq.txt\": No such file or directory"}},
    {"MissingFileByItsRelativePath",
     {kDevice},
     {"sequence", "no such folder/seq.txt"},
     6,
     {"ostridctl: Cannot open file \"no such folder/seq.txt\": "}},
};

INSTANTIATE_TEST_SUITE_P(Codes, CtlExit, ::testing::ValuesIn(kExits),
                         [](const auto &info) { return std::string(info.param.name); });

// list tells by its exit code whether a usable timer is there, and still
// lists what it found.
TEST_F(Ctl, ListExitsThreeWithoutTheTimerAndFourWhenItDoesNotOpen)
{
    // The mouse is a device but not the timer, so without --all there is nothing to list and the
    // exit code is 3.
    const ToolResult none = Run({kMouse}, {"list"});
    const ToolResult closed = Run({kDevice, FailOpen(0, "other", "Input/output error")}, {"list", "--json"});

    EXPECT_EQ(none.code, 3);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "ostridctl: " + kNoIdentity + "\n");

    // The JSON goes to standard output and the message to standard error, so the output can still
    // be parsed although the exit code is 4.
    EXPECT_EQ(closed.code, 4);
    EXPECT_EQ(
        closed.err,
        "ostridctl: the timer was found but none of its interfaces can be opened for writing and reading\n");
    const nlohmann::json parsed = nlohmann::json::parse(closed.out);
    ASSERT_EQ(parsed.at("interfaces").size(), 1u);
    EXPECT_EQ(parsed["interfaces"][0].at("problem"), "other");
    EXPECT_EQ(parsed["interfaces"][0].at("reason"), "Input/output error");
    EXPECT_TRUE(parsed["interfaces"][0].at("remedy").is_null());
}

// A refused file names where it was refused: the step of a bad cell, the
// line of a bad option line.
TEST_F(Ctl, RefusedFileNamesWhereItWasRefused)
{
    // In "cell.txt" the x is the minutes cell of the second step, so the message counts steps. In
    // "bad.txt" it is the second option line, before the table, so the message counts lines. The
    // other two files have LF line ends, and the message speaks of those and not of a bad value.
    const struct {
        const char *name;
        std::string contents;
        const char *err;
    } cases[] = {
        {"cell.txt", SequenceFile({"0", "0", "0"}, {{"On", "0", "0", "1", "0"}, {"Off", "0", "x", "1", "0"}}),
         "ostridctl: \"cell.txt\", step 2: 'x' is not a valid integer value\n"},
        {"bad.txt", "0\r\nx\r\n0\r\n2\r\n",
         "ostridctl: \"bad.txt\", line 2: 'x' is not a valid integer value\n"},
        // Lines ended by LF alone, more bytes of them than a line may hold,
        // and a file of a few such lines, as any written on Linux.
        {"unix.txt", Repeated("0\n", 600),
         "ostridctl: \"unix.txt\" cannot be opened as a sequence: its lines end in LF only, where a sequence "
         "file ends each line with CR LF.\n"},
        {"short.txt", "0\n0\n0\n3\nTiming\nRelay\nh\nmin\nsec\nms\nt1\nOn\n0\n0\n1\n0\n",
         "ostridctl: \"short.txt\" cannot be opened as a sequence: its lines end in LF only, where a "
         "sequence "
         "file ends each line with CR LF.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file lies in the scratch folder, but the expected messages show its name alone.
        const std::string file = File(c.name, c.contents);

        const ToolResult result = Run({kDevice}, {"sequence", file});

        EXPECT_EQ(result.code, 6);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        // A refused file ends the run before the tool looks for the timer, so a bad file gives
        // code 6 whether or not a device is there.
        EXPECT_EQ(result.wire.enumerations, 0);
    }
}

TEST_F(Ctl, FileWithoutStepsIsRefused)
{
    // The table then has two rows, the header and the empty last one. It is well formed, and the
    // file is refused only because it holds no step.
    const std::string file = File("empty.txt", SequenceFile({"0", "0", "0"}, {}));

    const ToolResult result = Run({kDevice}, {"sequence", file});

    EXPECT_EQ(result.code, 6);
    EXPECT_NE(result.err.find("\"empty.txt\" holds no step"), std::string::npos) << result.err;
}

// The help texts, read from their table (help/cases.txt), which the Windows
// tool's check under Wine reads too.
struct HelpCase {
    // The name of the file with the expected text, relative to the help folder.
    std::string file;
    int code = 0;
    // Whether the text is expected on standard error; the other stream must then stay empty.
    bool toStderr = false;
    std::vector<std::string> args;
};

// A missing file gives empty text instead of an error, so a caller that needs the file has to
// check for that, as the help test does.
std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each line holds the file name, the exit code, the stream and then the arguments, split by
// blanks. An argument therefore cannot contain a blank. Blank lines and lines that start with '#'
// are skipped.
std::vector<HelpCase> HelpCases()
{
    std::vector<HelpCase> cases;
    for (const std::string &line : Lines(ReadFile(std::string(OSTRIDCTL_HELP_DIR) + "/cases.txt"))) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        HelpCase c;
        std::string stream;
        fields >> c.file >> c.code >> stream;
        // Any word other than "err" means standard output.
        c.toStderr = stream == "err";
        for (std::string arg; fields >> arg;)
            c.args.push_back(arg);
        cases.push_back(c);
    }
    return cases;
}

class CtlHelp : public Ctl, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(CtlHelp, IsLaidOutAsArgpLaidItOut)
{
    const HelpCase &c = GetParam();
    const std::string expected = ReadFile(std::string(OSTRIDCTL_HELP_DIR) + "/" + c.file);
    // A missing text file would read as empty and could match an empty output, so it has to stop
    // the test here.
    ASSERT_FALSE(expected.empty()) << c.file;

    const ToolResult result = Run({kDevice}, c.args);

    EXPECT_EQ(result.code, c.code);
    // Exactly one stream carries the text, byte for byte, and the other is empty.
    EXPECT_EQ(c.toStderr ? result.err : result.out, expected);
    EXPECT_EQ(c.toStderr ? result.out : result.err, "");
    EXPECT_EQ(result.wire.enumerations, 0);
}

// Named by the text's file, and by the arguments where "help" asks for it.
INSTANTIATE_TEST_SUITE_P(Texts, CtlHelp, ::testing::ValuesIn(HelpCases()), [](const auto &info) {
    // Drops the last four characters, the ".txt" of the file name.
    std::string name = info.param.file.substr(0, info.param.file.size() - 4);
    if (!info.param.args.empty() && info.param.args.front() == "help") {
        // The same text can be asked for in more than one way, so the file name alone would not be
        // unique. The arguments "help mode" give the name "by_help_mode".
        name = "by";
        for (const std::string &arg : info.param.args)
            name += "_" + arg;
    }
    // Dashes and dots in file names or arguments are not allowed in a test name. The cast matters
    // because isalnum is undefined for negative char values.
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST_F(Ctl, HelpAndVersion)
{
    // No device is in the scenario, and none is needed for either text.
    const ToolResult version = Run({}, {"--version"});
    const ToolResult help = Run({}, {"sequence", "--help"});

    EXPECT_EQ(version.code, 0);
    // The macro has to be a string literal, as it is joined to its neighbours when the code is
    // compiled.
    EXPECT_EQ(version.out, "ostridctl " OSTRIDCTL_VERSION "\n");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: ostridctl sequence [OPTION...] FILE"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
    EXPECT_EQ(help.wire.enumerations, 0);
}

// Steps whose time wraps ------------------------------------------------------

// A step whose cells come to less than 0 or more than 2^32 - 1 ms is refused,
// as the same times are for a mode, dry run or not: exit 6, each such step
// named, nothing listed, no device touched. Cells may be negative where the
// total is not.
TEST_F(Ctl, WrappingStepTimesAreRefused)
{
    // The messages name the file without its folder and count the steps from 1.
    const std::string head = "ostridctl: \"wrap.txt\", step ";
    const struct {
        const char *name;
        // Each step is its state followed by h, min, sec and ms. The largest time that fits is
        // 1193 h 2 min 47 s 295 ms: 4294800000 + 120000 + 47000 + 295 = 4294967295. One ms more is
        // refused. A step of exactly 0 ms is listed as 0, while one of 50 ms is raised to 100.
        std::vector<std::vector<std::string>> steps;
        std::vector<std::string> err; // empty: accepted
        std::vector<std::string> listing;
    } cases[] = {
        // 1200 h is 4,320,000,000 ms, 25,032,704 past 2^32.
        {"past 32 bits",
         {{"On", "0", "0", "1", "0"}, {"Off", "1200", "0", "0", "0"}},
         {head + "2 comes to 4320000000 ms, more than 32 bits hold: a step takes 0 to 4294967295 ms"},
         {}},
        {"below zero by 1 ms",
         {{"On", "0", "0", "0", "-1"}},
         {head + "1 comes to -1 ms, below zero: a step takes 0 to 4294967295 ms"},
         {}},
        // -298567295 ms would wrap to 3996400001 ms; both are named.
        {"two of them",
         {{"Off", "-1", "0", "0", "-294967295"},
          {"On", "0", "0", "1", "0"},
          {"On", "1193", "2", "47", "296"}},
         {head + "1 comes to -298567295 ms, below zero: a step takes 0 to 4294967295 ms",
          head + "3 comes to 4294967296 ms, more than 32 bits hold: a step takes 0 to 4294967295 ms"},
         {}},
        {"negative cells: 50 ms, floored, and 1 s",
         {{"On", "0", "0", "1", "-950"}, {"Off", "1", "-59", "-59", "0"}},
         {},
         {"1\t100", "0\t1000"}},
        {"exactly 2^32 - 1 ms and 0 ms",
         {{"On", "1193", "2", "47", "295"}, {"Off", "0", "0", "0", "0"}},
         {},
         {"1\t4294967295", "0\t0"}},
    };
    for (const auto &c : cases) {
        // Each case runs twice, because the check must not depend on whether a device is used.
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dryRun ? ", dry run" : ""));
            std::vector<std::string> args{"sequence",
                                          File("wrap.txt", SequenceFile({"0", "0", "0"}, c.steps))};
            if (dryRun)
                args.emplace_back("--dry-run");

            const ToolResult result = Run({kDevice}, args);

            if (!c.err.empty()) {
                EXPECT_EQ(result.code, 6);
                // The whole of standard error is compared, so each bad step has its line and the
                // good step between them has none.
                EXPECT_EQ(Lines(result.err), c.err);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(result.wire.enumerations, 0);
                EXPECT_TRUE(result.wire.writes.empty());
                continue;
            }
            EXPECT_EQ(result.code, 0) << result.err;
            EXPECT_EQ(result.err, "");
            const std::vector<std::string> lines = Lines(result.out);
            ASSERT_GE(lines.size(), c.listing.size());
            // Only the start of the output is compared: a summary line follows in a real run and
            // three report lines in a dry run.
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.listing.size()), c.listing);
            // A real run sends the prologue and two reports; a dry run sends nothing.
            EXPECT_EQ(result.wire.writes.size(), dryRun ? 0u : 3u);
        }
    }
}

// Relay states the sequencer sends as Off -------------------------------------

// A state that is not exactly "On" or "Off" goes out as Off, as the sequencer
// sends it: each such step is named on stderr, dry run or not; the exit code
// and everything else stay as for "Off".
TEST_F(Ctl, RelayStatesOtherThanOnAndOffAreNamedAndSentAsOff)
{
    // The states differ from "On" by case, by an extra letter or by being empty. Steps 2 and 4 are
    // the two exact ones and must not appear among the warnings.
    const std::string file = File("states.txt", SequenceFile({"0", "0", "0"}, {{"on", "0", "0", "1", "0"},
                                                                               {"On", "0", "0", "1", "0"},
                                                                               {"ON", "0", "0", "1", "0"},
                                                                               {"Off", "0", "0", "1", "0"},
                                                                               {"Onn", "0", "0", "1", "0"},
                                                                               {"", "0", "0", "1", "0"}}));
    // Starts with the closing quote, so the empty state of step 6 is shown as a pair of quotes
    // with nothing between them.
    const std::string tail = "' is neither 'On' nor 'Off': sent as Off, as the sequencer sends it";
    const std::vector<std::string> warnings{
        "ostridctl: warning: \"states.txt\", step 1: the relay state 'on" + tail,
        "ostridctl: warning: \"states.txt\", step 3: the relay state 'ON" + tail,
        "ostridctl: warning: \"states.txt\", step 5: the relay state 'Onn" + tail,
        "ostridctl: warning: \"states.txt\", step 6: the relay state '" + tail,
    };
    // Only step 2 is listed with 1. The others show 0, so the listing agrees with what is sent.
    const std::vector<std::string> listing{"0\t1000", "1\t1000", "0\t1000", "0\t1000", "0\t1000", "0\t1000"};
    // Only step 2's state byte is set.
    const Report report2 = ReportWith({{33, 1}, {63, 10}});
    for (const bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "dry run" : "sent");
        std::vector<std::string> args{"sequence", file};
        if (dryRun)
            args.emplace_back("--dry-run");

        const ToolResult result = Run({kDevice}, args);

        EXPECT_EQ(result.code, 0) << result.err;
        // The warnings are all that standard error holds, in the order of the steps.
        EXPECT_EQ(Lines(result.err), warnings);
        const std::vector<std::string> lines = Lines(result.out);
        // Six step lines, then three report lines in a dry run or one summary line otherwise.
        ASSERT_EQ(lines.size(), listing.size() + (dryRun ? 3u : 1u));
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), listing);
        if (dryRun)
            EXPECT_EQ(lines.back(), "report 2: " + Hex(report2));
        else
            EXPECT_EQ(HexOf(result.wire.writes).back(), Hex(report2));
    }
}

// Output that cannot be written -------------------------------------------------

// Two steps whose times need no warning.
const std::vector<std::vector<std::string>> kPlainSteps{{"On", "0", "0", "1", "0"},
                                                        {"Off", "0", "0", "2", "500"}};

struct OutputCase {
    const char *name;
    Output output;
    // The system's own text for the error that a write to this target gives.
    const char *reason;
};

struct OutputCommand {
    const char *name;
    std::vector<std::string> args;
    // Commands that send first and print afterwards have their reports on the wire already when
    // the output fails. The two for read are its requests.
    std::size_t writes; // reports on the wire before the output failed
    const char *done;   // what the message says the tool had done, "" when nothing
};

class CtlOutputFailure : public Ctl,
                         public ::testing::WithParamInterface<std::tuple<OutputCase, OutputCommand>> {};

// An output that cannot be written has to end in exit code 8 and one line, whatever the target.
// Where the timer was already programmed or switched, the line says so, because a script that sees
// a failure needs to know that the device has changed.
TEST_P(CtlOutputFailure, ExitsEightWithOneLine)
{
    const auto &[target, command] = GetParam();
    std::vector<std::string> args = command.args;
    for (std::string &arg : args)
        if (arg == "@two")
            arg = File("two.txt", SequenceFile({"1", "0", "0"}, kPlainSteps));

    const ToolResult result = Run({kDevice, kPatternMemory}, args, target.output);

    // A write to a pipe without a reader raises SIGPIPE, which ends a process by default. The tool
    // has to survive it and report the error like any other.
    EXPECT_EQ(result.signal, 0) << "the tool died of signal " << result.signal;
    EXPECT_EQ(result.code, 8);
    std::string said = std::string("ostridctl: cannot write to standard output: ") + target.reason;
    // An empty text means that the tool had nothing done to report, so the message ends after the
    // reason.
    if (*command.done != '\0')
        said += std::string("; ") + command.done;
    EXPECT_EQ(result.err, said + "\n");
    EXPECT_EQ(result.wire.writes.size(), command.writes);
}

// Three targets with eight commands give 24 tests. The sequence command prints its listing before
// it sends, so a failed output leaves the timer untouched, while mode and relay print only once
// the device has been served.
INSTANTIATE_TEST_SUITE_P(
    Outputs, CtlOutputFailure,
    ::testing::Combine(
        ::testing::Values(OutputCase{"FullDisk", Output::FullDisk, "No space left on device"},
                          OutputCase{"Closed", Output::Closed, "Bad file descriptor"},
                          OutputCase{"BrokenPipe", Output::BrokenPipe, "Broken pipe"}),
        ::testing::Values(
            // Said after the program went out.
            OutputCommand{"Mode", {"mode", "1", "--t1", "2s"}, 3, "the timer received the whole program"},
            // The listing comes first: nothing is sent.
            OutputCommand{"Sequence", {"sequence", "@two"}, 0, ""},
            OutputCommand{"DryRun", {"sequence", "@two", "--dry-run"}, 0, ""},
            OutputCommand{"Relay", {"relay", "off"}, 1, "the timer received the relay command"},
            // Written at the end of the run.
            OutputCommand{"ReadJson", {"read", "--json"}, 2, ""},
            OutputCommand{"List", {"list", "--json"}, 0, ""}, OutputCommand{"Version", {"--version"}, 0, ""},
            OutputCommand{"Help", {"mode", "--help"}, 0, ""})),
    [](const auto &info) {
        // Both names are needed, as each target occurs with each command: "ClosedRelay", for
        // example.
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// Hostile texts in arguments ------------------------------------------------------

// One kind of argument: where the text goes ("@" marks it), the exit code,
// and the scenario.
struct ArgumentKind {
    const char *name;
    // The "@" may be a whole argument or a part of one: with "1@" the text follows a digit, and
    // with "--@" it takes the place of an option name.
    std::vector<std::string> args;
    // The code depends on the kind of argument and not on the text: 3 for a path that no interface
    // has, 6 for a file that cannot be read and 2 for the others.
    int code;
};

struct HostileText {
    const char *name;
    std::string text;
    std::string shown; // what the message shows of it
};

// Checks that text can go to a terminal without acting on it. Each character is measured by its
// first byte, its following bytes are checked, and control characters other than the line break
// are refused. On failure `why` says what was found and at which byte; on success it is left as it
// was.
bool IsValidUtf8WithoutControls(const std::string &text, std::string &why)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The first byte gives the length: 0x41 stands alone, 0xC3 starts two bytes and 0xE2
        // three. 0x80 to 0xC1 give 0, because they cannot start a character: they are continuation
        // bytes or would begin an overlong form.
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        // A character cut off by the end of the text is refused here, so the loop below cannot
        // read past it.
        if (length == 0 || i + length > text.size()) {
            why = "a byte that is not UTF-8 at " + std::to_string(i);
            return false;
        }
        // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 isolates. In "\xc3(" the
        // second byte is 0x28, so the sequence is broken.
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                why = "a broken UTF-8 sequence at " + std::to_string(i);
                return false;
            }
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
            why = "control byte " + std::to_string(byte) + " at " + std::to_string(i);
            return false;
        }
        // U+0080 to U+009F are encoded as C2 80 to C2 9F. They are valid UTF-8, but some terminals
        // act on them as they do on escape sequences. The second byte exists, since the length was
        // checked above.
        if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            why = "a C1 control at " + std::to_string(i);
            return false;
        }
        i += length;
    }
    return true;
}

class CtlHostileArgument : public Ctl,
                           public ::testing::WithParamInterface<std::tuple<ArgumentKind, HostileText>> {};

TEST_P(CtlHostileArgument, IsQuotedVisiblyOnOneLine)
{
    const auto &[kind, hostile] = GetParam();
    std::vector<std::string> args;
    for (const std::string &arg : kind.args) {
        // Replaces the first "@" with the text; arguments without one pass through unchanged.
        const std::size_t at = arg.find('@');
        args.push_back(at == std::string::npos ? arg : arg.substr(0, at) + hostile.text + arg.substr(at + 1));
    }

    const ToolResult result = Run({kDevice}, args);

    EXPECT_EQ(result.code, kind.code) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.wire.writes.empty());
    std::string why;
    // Covers the whole of standard error, the usage after the message included, so the raw text
    // may not slip out there either.
    EXPECT_TRUE(IsValidUtf8WithoutControls(result.err, why)) << why << "\n" << result.err.substr(0, 500);
    // The message is its first line, and it shows the text as made visible.
    const std::string message = result.err.substr(0, result.err.find('\n'));
    EXPECT_NE(message.find(hostile.shown), std::string::npos) << message.substr(0, 500);
    // The limit matters for the argument of 100 KiB, which must be shortened in the message.
    EXPECT_LT(message.size(), 300u) << message.substr(0, 500);
    // If the line break in the "Newline" text were printed as it is, the rest of the argument
    // would stand on a line of its own and look like a message of the tool.
    for (const std::string &line : Lines(result.err))
        EXPECT_NE(line.rfind("ostridctl: done", 0), 0u) << "a forged line: " << line;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CtlHostileArgument,
    ::testing::Combine(
        ::testing::Values(ArgumentKind{"Command", {"@"}, 2}, ArgumentKind{"Mode", {"mode", "@"}, 2},
                          ArgumentKind{"RelayWord", {"relay", "@"}, 2},
                          ArgumentKind{"Time", {"mode", "3", "--t2", "1@"}, 2},
                          ArgumentKind{"Option", {"mode", "1", "--@"}, 2},
                          ArgumentKind{"ExtraArgument", {"relay", "on", "@"}, 2},
                          ArgumentKind{"Device", {"relay", "on", "--device", "@"}, 3},
                          // No folder before it: the message shows the whole path given.
                          ArgumentKind{"FileName", {"sequence", "@"}, 6}),
        ::testing::Values(HostileText{"EscOscBel", "\x1b]0;owned\x07x\x1b[2J", "\\x1b]0;owned\\x07x\\x1b[2J"},
                          HostileText{"Newline", "x\nostridctl: done", "x\\nostridctl: done"},
                          HostileText{"C1",
                                      "a\xc2\x9b"
                                      "31mb\xc2\x85",
                                      "a\\u009b31mb\\u0085"},
                          HostileText{"InvalidUtf8", "\xff\xfe\xc3(ab", "\\xff\\xfe\\xc3(ab"},
                          HostileText{"HundredKiB", std::string(100 * 1024, 'z'),
                                      std::string(40, 'z') + "\xe2\x80\xa6"})),
    [](const auto &info) {
        // The kind comes first and the text second, as in "DeviceNewline".
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// Device texts beyond ASCII ---------------------------------------------------------

TEST_F(Ctl, ListShowsUtf8DeviceTextsAsTheyAreAndControlsVisibly)
{
    // The product has a letter beyond ASCII, which must stay as it is. The serial holds a C1
    // control, an escape character and a bell, which must not reach a terminal. The line has no
    // port, so the listing shows none.
    const std::vector<std::string> scenario{
        Tabbed({"interface", "hid#vid_1209&pid_0001#/dev/hidraw3", "1209", "0001", "Relais für Zeitschaltung",
                "Nr. \xc2\x9b"
                "2J\x1b]0;x\x07"})};

    const ToolResult text = Run(scenario, {"list"});
    const ToolResult json = Run(scenario, {"list", "--json"});

    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(Lines(text.out),
              (std::vector<std::string>{"hid#vid_1209&pid_0001#/dev/hidraw3  1209:0001  product "
                                        "\"Relais für Zeitschaltung\"  serial \"Nr. "
                                        "\\u009b2J\\x1b]0;x\\x07\"  usable"}));
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find("\"product\": \"Relais für Zeitschaltung\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"serial\": \"Nr. \\u009b2J\\u001b]0;x\\u0007\""), std::string::npos)
        << json.out;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    // Parsing gives back the exact bytes of the device, so the escapes lose nothing.
    EXPECT_EQ(parsed.at("interfaces").at(0).at("serial"), "Nr. \xc2\x9b"
                                                          "2J\x1b]0;x\x07");
}

// Whatever the text listing shows as an escape, the JSON escapes as well, and
// reads back as the device gave it; letters of any script and the other
// invisible characters stay as they are in both.
struct DeviceTextCase {
    const char *name;
    std::string raw;    // as the device gives it
    std::string listed; // as the text listing shows it
    std::string json;   // as it stands in the JSON
};

class CtlListDeviceText : public Ctl, public ::testing::WithParamInterface<DeviceTextCase> {};

TEST_P(CtlListDeviceText, IsEscapedAlikeInTheListingAndTheJson)
{
    const DeviceTextCase &c = GetParam();
    // The letters on both sides mark where the text starts and ends, so the searches below also
    // notice anything added or dropped at its edges.
    const std::string product = "a" + c.raw + "z";
    const std::vector<std::string> scenario{
        Tabbed({"interface", "hid#vid_1209&pid_0001#/dev/hidraw3", "1209", "0001", product, "-"})};

    const ToolResult text = Run(scenario, {"list"});
    const ToolResult json = Run(scenario, {"list", "--json"});

    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(Lines(text.out),
              (std::vector<std::string>{"hid#vid_1209&pid_0001#/dev/hidraw3  1209:0001  product \"a" +
                                        c.listed + "z\"  usable"}));
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find("\"product\": \"a" + c.json + "z\""), std::string::npos) << json.out;
    // The escaped form must decode to what the device sent, whichever way it was written.
    EXPECT_EQ(nlohmann::json::parse(json.out).at("interfaces").at(0).at("product"), product);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, CtlListDeviceText,
    ::testing::Values(DeviceTextCase{"RightToLeftOverride", "\u202e", "\\u202e", "\\u202e"},
                      DeviceTextCase{"LineAndParagraphSeparators", "\u2028\u2029", "\\u2028\\u2029",
                                     "\\u2028\\u2029"},
                      DeviceTextCase{"EmbeddingsAndOverrides", "\u202a\u202b\u202c\u202d",
                                     "\\u202a\\u202b\\u202c\\u202d", "\\u202a\\u202b\\u202c\\u202d"},
                      DeviceTextCase{"Isolates", "\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069",
                                     "\\u2066\\u2067\\u2068\\u2069"},
                      DeviceTextCase{"DirectionMarks", "\u200e\u200f\u061c", "\\u200e\\u200f\\u061c",
                                     "\\u200e\\u200f\\u061c"},
                      DeviceTextCase{"C1Controls", "\u0080\u009f", "\\u0080\\u009f", "\\u0080\\u009f"},
                      DeviceTextCase{"EscapeAndDelete", "\x1b[2J\x7f", "\\x1b[2J\\x7f", "\\u001b[2J\\u007f"},
                      DeviceTextCase{"RightToLeftLetters", "\u05e9\u05e2\u05d5\u05df",
                                     "\u05e9\u05e2\u05d5\u05df", "\u05e9\u05e2\u05d5\u05df"},
                      DeviceTextCase{"OtherInvisibleCharactersStay", "\u00a0\u200b\u200d\ufeff",
                                     "\u00a0\u200b\u200d\ufeff", "\u00a0\u200b\u200d\ufeff"}),
    [](const auto &info) { return std::string(info.param.name); });

// Stop requests ------------------------------------------------------------------

// Once the program has begun to go out, a signal is held until it is whole;
// while the tool waits for the timer, one ends it at once, before anything
// went out, though the timer comes free right after; one the tool was started
// to ignore stays ignored, then and while a program goes out.
struct StopCase {
    const char *name;
    // Lines added after the device, which the test plugs in itself.
    std::vector<std::string> scenario; // besides the device
    std::vector<std::string> args;
    int signal; // the signal that ends the run, 0 when it exits
    int code;
    // For runs that exit or are stopped after sending, the number of reports that went out.
    int writes;       // -1: ended at once, before the run's record was written
    const char *said; // stderr
};

class CtlStopRequest : public Ctl, public ::testing::WithParamInterface<StopCase> {};

// A run stopped by a signal has to die of that signal and not merely exit with a matching number,
// so that a shell or script sees the real cause. The signal and the code are therefore checked
// separately.
TEST_P(CtlStopRequest, HeldWhileSendingEndsAWaitAndLeavesIgnoredSignalsIgnored)
{
    const StopCase &c = GetParam();
    std::vector<std::string> scenario{kDevice};
    scenario.insert(scenario.end(), c.scenario.begin(), c.scenario.end());
    std::vector<std::string> args = c.args;
    for (std::string &arg : args)
        if (arg == "@two")
            arg = File("two.txt", SequenceFile({"0", "1", "0"}, kPlainSteps));

    const ToolResult result = Run(scenario, args);

    EXPECT_EQ(result.signal, c.signal) << "exit code " << result.code << "\n" << result.err;
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_EQ(result.err, c.said);
    // Where the tool ended at once there is no record to read, and the empty list of writes would
    // prove nothing, so the count is skipped.
    if (c.writes >= 0) {
        EXPECT_EQ(result.wire.writes.size(), static_cast<std::size_t>(c.writes));
    }
    // Only the listing, printed before the program: no claim of success.
    if (c.signal != 0) {
        // The summary line with "programmed" may not appear after a stop, even when all three
        // reports went out.
        EXPECT_EQ(result.out.find("programmed"), std::string::npos) << result.out;
    }
}

// The codes are 128 plus the number of the signal: HUP 1 gives 129, INT 2 gives 130, QUIT 3 gives
// 131 and TERM 15 gives 143. A signal at write 1 still lets all three reports out. If write 2 then
// fails, only the prologue has gone, and the message names both the signal and the failure. The
// cases with an ignored HUP exit 0 with nothing on standard error.
const StopCase kStops[] = {
    {"IntAtThePrologue",
     {"signal-at-write\t1\tINT"},
     {"mode", "3", "--t1", "2s", "--t2", "1s"},
     SIGINT,
     130,
     3,
     "ostridctl: stopped by SIGINT, held back until the program had gone out whole: the timer received the "
     "prologue, report 1 and report 2, and nothing was sent after it\n"},
    {"TermAtReport2",
     {"signal-at-write\t3\tTERM"},
     {"sequence", "@two"},
     SIGTERM,
     143,
     3,
     "ostridctl: stopped by SIGTERM, held back until the program had gone out whole: the timer received the "
     "prologue, report 1 and report 2, and nothing was sent after it\n"},
    {"HupThenTheConnectionFails",
     {"signal-at-write\t1\tHUP", "fail-write\t2"},
     {"mode", "1"},
     SIGHUP,
     129,
     1,
     "ostridctl: stopped by SIGHUP; the connection failed at report 1, after the prologue had gone out; the "
     "library closed it, so the timer did not receive the whole program\n"},
    {"IntWhileWaiting",
     {"signal-while-waiting\tINT"},
     {"mode", "3", "--t1", "2s", "--t2", "1s"},
     SIGINT,
     130,
     -1,
     "ostridctl: stopped by SIGINT while waiting for the timer; nothing was sent\n"},
    {"TermWhileWaitingForASequence",
     {"signal-while-waiting\tTERM"},
     {"sequence", "@two"},
     SIGTERM,
     143,
     -1,
     "ostridctl: stopped by SIGTERM while waiting for the timer; nothing was sent\n"},
    {"IgnoredHupWhileWaiting",
     {"ignored-at-start\tHUP", "signal-while-waiting\tHUP"},
     {"relay", "on"},
     0,
     0,
     1,
     ""},
    {"IgnoredHupMidProgram",
     {"ignored-at-start\tHUP", "signal-at-write\t2\tHUP"},
     {"mode", "3", "--t1", "2s", "--t2", "1s"},
     0,
     0,
     3,
     ""},
    {"QuitAtReport1",
     {"signal-at-write\t2\tQUIT"},
     {"mode", "3", "--t1", "2s", "--t2", "1s"},
     SIGQUIT,
     131,
     3,
     "ostridctl: stopped by SIGQUIT, held back until the program had gone out whole: the timer received the "
     "prologue, report 1 and report 2, and nothing was sent after it\n"},
    {"QuitWhileWaiting",
     {"signal-while-waiting\tQUIT"},
     {"mode", "6"},
     SIGQUIT,
     131,
     -1,
     "ostridctl: stopped by SIGQUIT while waiting for the timer; nothing was sent\n"},
};

// The name of each case says which signal comes and when.
INSTANTIATE_TEST_SUITE_P(Signals, CtlStopRequest, ::testing::ValuesIn(kStops),
                         [](const auto &info) { return std::string(info.param.name); });

// The system refuses the timer's lock: said as what it is, not as busy.
TEST_F(Ctl, LockTheSystemRefusesIsNoBusyTimer)
{
    // The number of the error goes through the scenario to the virtual lock. The expected text
    // comes from strerror and not from a fixed string, as its wording belongs to the system's C
    // library.
    const ToolResult result =
        Run({kDevice, "lock-error\t" + std::to_string(ENOLCK)}, {"mode", "3", "--t1", "2s", "--t2", "1s"});

    // Code 4, as for a timer that cannot be opened. Code 7 would tell a script to try again later,
    // which does not help when the system refuses the lock itself.
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.err, std::string("ostridctl: the timer's lock could not be taken: ") +
                              std::strerror(ENOLCK) + "; nothing was sent\n");
    EXPECT_TRUE(result.wire.writes.empty());
}

} // namespace
