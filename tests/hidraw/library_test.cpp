// The shipped libOstridProgrammer.so over the real libhidapi-hidraw, against
// the timer emulated as a hidraw node: the search among two interfaces, every
// program's reports, the readback, and failures at each report. The last suite
// checks on hidapi itself the behaviours the glue was written against.
#include "DeviceTestSupport.h"
#include "EmulatedDevice.h"
#include "Interfaces.h"
#include "NodeLock.h"
#include "OstridProgrammer.h"
#include "TimerPrograms.h"

#include <hidapi/hidapi.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using devtest::HeadReport;
using devtest::Hex;
using devtest::kPrograms;
using devtest::ProgramCase;
using devtest::Report;
using devtest::ReportOf;
using devtest::ReportWith;
using emuhid::EmulatedDevice;
using emuhid::NodeKind;
using emuhid::Scenario;

// A payload the device took, back in the report that carried it.
Report Framed(const emuhid::Payload &payload) { return ReportOf(payload.data()); }

std::vector<std::string> HexReports(const std::vector<emuhid::Payload> &payloads)
{
    std::vector<std::string> texts;
    for (const emuhid::Payload &payload : payloads)
        texts.push_back(Hex(Framed(payload)));
    return texts;
}

Scenario WithMemory()
{
    Scenario scenario;
    scenario.memory = devtest::PatternMemory();
    return scenario;
}

// hidapi 0.13's hid_open_path, rejecting a node that answers no hidraw
// ioctl, writes its error text into the device object it has just freed, and
// the text is lost. What is allocated while a pause lives is not counted as
// leaked; everywhere else the leak check stays on.
class LeakCheckPause {
  public:
    explicit LeakCheckPause(bool pause) : paused_(pause)
    {
#if defined(__SANITIZE_ADDRESS__)
        if (paused_)
            __lsan_disable();
#endif
    }
    ~LeakCheckPause()
    {
#if defined(__SANITIZE_ADDRESS__)
        if (paused_)
            __lsan_enable();
#endif
    }
    LeakCheckPause(const LeakCheckPause &) = delete;
    LeakCheckPause &operator=(const LeakCheckPause &) = delete;

  private:
    bool paused_;
};

class HidrawTest : public ::testing::Test {
  protected:
    // The library's state lives as long as the process: start each test closed.
    void SetUp() override { CloseDevice(); }
    void TearDown() override
    {
        CloseDevice();
        if (device_ != nullptr) {
            EXPECT_EQ(device_->Stop(), 0) << "the emulator did not end cleanly";
        }
        device_.reset();
    }

    ::testing::AssertionResult Start(const Scenario &scenario = {})
    {
        device_ = std::make_unique<EmulatedDevice>(scenario);
        if (!device_->StartError().empty())
            return ::testing::AssertionFailure() << device_->StartError();
        return ::testing::AssertionSuccess();
    }

    int Connect()
    {
        const int result = OpenDevice();
        mark_ = device_->Records().size();
        return result;
    }

    std::string TraceSinceConnect() { return device_->Trace(mark_); }
    std::size_t mark() const { return mark_; }
    std::vector<std::string> WritesSinceConnect() { return HexReports(device_->Writes(mark_)); }
    EmulatedDevice &Device() { return *device_; }

  private:
    std::unique_ptr<EmulatedDevice> device_;
    std::size_t mark_ = 0;
};

// The search ---------------------------------------------------------------

class HidrawSearch : public HidrawTest {};

TEST_F(HidrawSearch, FindsTheTimerBehindTheOtherInterfaceAndOpensItsNodeTwiceAndItsLock)
{
    ASSERT_TRUE(Start());

    EXPECT_EQ(OpenDevice(), 1);

    // Two handles on the one node, both read-write as hidraw hands them out,
    // each checked by hidapi for being a hidraw node; then a write-only open
    // of the same node that carries the lock, which only who may write the
    // timer can make.
    EXPECT_EQ(Device().Trace(), "O1 O2 O3");
    std::vector<std::string> modes;
    for (const emuhid::Record &record : Device().Records())
        if (record.token[0] == 'O')
            modes.push_back(record.detail);
    EXPECT_EQ(modes, (std::vector<std::string>{"rw", "rw", "w"}));
    EXPECT_EQ(Device().Ioctls(), "I1 GRDESCSIZE I2 GRDESCSIZE");

    CloseDevice();
    EXPECT_EQ(Device().Trace(), "O1 O2 O3 C1 C2 C3");
}

TEST_F(HidrawSearch, OpeningAgainClosesTheFirstPairBeforeTheSecond)
{
    ASSERT_TRUE(Start());

    EXPECT_EQ(OpenDevice(), 1);
    EXPECT_EQ(OpenDevice(), 1);

    EXPECT_EQ(Device().Trace(), "O1 O2 O3 C1 C2 C3 O4 O5 O6");
}

struct NodeCase {
    const char *name;
    NodeKind node;
    const char *trace;
};

void PrintTo(const NodeCase &c, std::ostream *os) { *os << c.name; }

class HidrawUnopenable : public HidrawTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(HidrawUnopenable, GivesMinusOneAndLeavesNothingOpen)
{
    Scenario scenario;
    scenario.node = GetParam().node;
    ASSERT_TRUE(Start(scenario));

    {
        const LeakCheckPause pause(GetParam().node == NodeKind::NotHidraw);
        EXPECT_EQ(OpenDevice(), -1);
    }
    Mode_1(2000);

    EXPECT_EQ(Device().Trace(), GetParam().trace);
}

const NodeCase kNodes[] = {
    // sysfs names the node, /dev has none.
    {"NodeMissing", NodeKind::Missing, ""},
    // open(2) refused, as without the udev rule's access.
    {"OpenRefused", NodeKind::RefusesOpen, "O! O!"},
    // Opens, but is no hidraw node: hidapi closes it again at once.
    {"NotAHidrawNode", NodeKind::NotHidraw, "O1 C1 O2 C2"},
};

INSTANTIATE_TEST_SUITE_P(Nodes, HidrawUnopenable, ::testing::ValuesIn(kNodes),
                         [](const auto &info) { return std::string(info.param.name); });

// The programs -------------------------------------------------------------

class HidrawProgram : public HidrawTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(HidrawProgram, SendsPrologueThenDurationsThenStatesAndMode)
{
    const ProgramCase &c = GetParam();
    ASSERT_TRUE(Start());
    ASSERT_EQ(Connect(), 1);

    // Twice: the second prologue carries the first program's report 2.
    c.send();
    c.send();

    Report prologue = ReportWith(c.report2);
    prologue[1] = 1;
    const std::vector<std::string> writes = WritesSinceConnect();
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[0].substr(0, 5), "00 01");
    EXPECT_EQ(writes[1], Hex(HeadReport(c.report1Head)));
    EXPECT_EQ(writes[2], Hex(ReportWith(c.report2)));
    EXPECT_EQ(writes[3], Hex(prologue));
    EXPECT_EQ(writes[4], writes[1]);
    EXPECT_EQ(writes[5], writes[2]);
    EXPECT_EQ(TraceSinceConnect(), "W1 W1 W1 W1 W1 W1");
}

INSTANTIATE_TEST_SUITE_P(Modes1To9, HidrawProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto &info) { return std::string(info.param.name); });

class HidrawCommand : public HidrawTest {};

TEST_F(HidrawCommand, SequenceProgramSendsTwentyFourDurationsTwentyEightStatesAndTheFlags)
{
    const devtest::SequenceProgram sequence = devtest::FullSequence();
    ASSERT_TRUE(Start());
    ASSERT_EQ(Connect(), 1);

    sequence.Send();

    const std::vector<std::string> writes = WritesSinceConnect();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].substr(0, 5), "00 01");
    EXPECT_EQ(writes[1], Hex(sequence.report1));
    EXPECT_EQ(writes[2], Hex(sequence.report2));
}

TEST_F(HidrawCommand, RelayCommandsCarryTheLastReportBehindTheirCommandByte)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(Connect(), 1);

    Mode_3(2000, 500);
    RelayOnOff(1);
    RelayOnOff(0);

    Report on = ReportWith({{33, 1}, {63, 3}});
    on[1] = 11;
    Report off = on;
    off[1] = 10;
    const std::vector<std::string> writes = WritesSinceConnect();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[3], Hex(on));
    EXPECT_EQ(writes[4], Hex(off));
}

// The readback -------------------------------------------------------------

class HidrawReadback : public HidrawTest {};

TEST_F(HidrawReadback, ReturnsTheMemoryInOrder)
{
    const Scenario scenario = WithMemory();
    ASSERT_TRUE(Start(scenario));
    ASSERT_EQ(Connect(), 1);
    std::array<std::uint8_t, 128> image{};

    Read128(image.data());

    EXPECT_EQ(Hex(image.data(), 128), Hex(scenario.memory.data(), 128));
    EXPECT_EQ(TraceSinceConnect(), "W1 R2 W1 R2");
    const std::vector<emuhid::Payload> writes = Device().Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0][0], 2);
    EXPECT_EQ(writes[1][0], 3);
}

TEST_F(HidrawReadback, SilentDeviceGivesZerosAfterTheReadsBoundAndClosesTheConnection)
{
    Scenario scenario = WithMemory();
    scenario.silent = true;
    ASSERT_TRUE(Start(scenario));
    ASSERT_EQ(Connect(), 1);
    std::array<std::uint8_t, 128> image;
    image.fill(0xEE);

    const auto start = std::chrono::steady_clock::now();
    Read128(image.data());
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    EXPECT_EQ(image, (std::array<std::uint8_t, 128>{}));
    // Command 2 went out, nothing was read, and the connection closed.
    EXPECT_EQ(TraceSinceConnect(), "W1 C1 C2 C3");
    // It waited for the answer rather than failing at once.
    EXPECT_GE(waited.count(), 900);
    RecordProperty("waited_ms", static_cast<int>(waited.count()));

    Mode_1(2000);
    EXPECT_EQ(TraceSinceConnect(), "W1 C1 C2 C3");
}

// Failures at each report ----------------------------------------------------

enum class Action { Mode3, Read128 };

struct FailureCase {
    const char *name;
    int failWrite;
    int failRead;
    int unplugAt;
    Action action;
    const char *trace;
    int halvesRead; // of the readback
    int reopened;   // OpenDevice afterwards
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class HidrawFailure : public HidrawTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HidrawFailure, ClosesTheConnectionAndSendsNothingMore)
{
    const FailureCase &c = GetParam();
    Scenario scenario = WithMemory();
    scenario.failWrite = c.failWrite;
    scenario.failRead = c.failRead;
    scenario.unplugAt = c.unplugAt;
    ASSERT_TRUE(Start(scenario));
    ASSERT_EQ(Connect(), 1);
    std::array<std::uint8_t, 128> image;
    image.fill(0xEE);

    if (c.action == Action::Mode3)
        Mode_3(2000, 500);
    else
        Read128(image.data());
    RelayOnOff(1);

    EXPECT_EQ(TraceSinceConnect(), c.trace);
    if (c.action == Action::Read128) {
        std::array<std::uint8_t, 128> expected{};
        std::memcpy(expected.data(), scenario.memory.data(), static_cast<std::size_t>(64 * c.halvesRead));
        EXPECT_EQ(Hex(image.data(), 128), Hex(expected.data(), 128));
    }
    // A failure leaves the device there; an unplug takes it away.
    EXPECT_EQ(OpenDevice(), c.reopened);
}

const FailureCase kFailures[] = {
    {"WriteFailsAtPrologue", 1, 0, 0, Action::Mode3, "W1! C1 C2 C3", 0, 1},
    {"WriteFailsAtReport1", 2, 0, 0, Action::Mode3, "W1 W1! C1 C2 C3", 0, 1},
    {"WriteFailsAtReport2", 3, 0, 0, Action::Mode3, "W1 W1 W1! C1 C2 C3", 0, 1},
    {"WriteFailsAtFirstRequest", 1, 0, 0, Action::Read128, "W1! C1 C2 C3", 0, 1},
    {"WriteFailsAtSecondRequest", 2, 0, 0, Action::Read128, "W1 R2 W1! C1 C2 C3", 1, 1},
    {"ReadFailsAtFirstHalf", 0, 1, 0, Action::Read128, "W1 R2! C1 C2 C3", 0, 1},
    {"ReadFailsAtSecondHalf", 0, 2, 0, Action::Read128, "W1 R2 W1 R2! C1 C2 C3", 1, 1},
    {"UnplugAtPrologue", 0, 0, 1, Action::Mode3, "U W1! C1 C2 C3", 0, -1},
    {"UnplugAtReport1", 0, 0, 2, Action::Mode3, "W1 U W1! C1 C2 C3", 0, -1},
    {"UnplugAtReport2", 0, 0, 3, Action::Mode3, "W1 W1 U W1! C1 C2 C3", 0, -1},
    {"UnplugAtFirstRequest", 0, 0, 1, Action::Read128, "U W1! C1 C2 C3", 0, -1},
    {"UnplugBeforeFirstAnswer", 0, 0, 2, Action::Read128, "W1 U C1 C2 C3", 0, -1},
    {"UnplugAtSecondRequest", 0, 0, 3, Action::Read128, "W1 R2 U W1! C1 C2 C3", 1, -1},
    {"UnplugBeforeSecondAnswer", 0, 0, 4, Action::Read128, "W1 R2 W1 U C1 C2 C3", 1, -1},
};

INSTANTIATE_TEST_SUITE_P(Reports, HidrawFailure, ::testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// One command at a time ------------------------------------------------------

// Another program's open of the timer's node, as the kernel hands it out:
// its own locks and its own queue of input reports. It holds the timer as the
// library does, with a write lock on the node's first byte.
class OtherOpen {
  public:
    explicit OtherOpen(int flags, const emuhid::Interface &timer = emuhid::kTimer)
        : fd_(open(emuhid::NodePath(timer).c_str(), flags | O_CLOEXEC))
    {
    }
    ~OtherOpen()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    OtherOpen(const OtherOpen &) = delete;
    OtherOpen &operator=(const OtherOpen &) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    bool Lock() { return devtest::NodeLock(fd_, F_WRLCK); }
    void Unlock() { devtest::NodeLock(fd_, F_UNLCK); }
    // The lock of earlier versions, which any opener could take.
    bool Flock() { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }
    // A readback request whose answer this open never reads.
    bool Request(std::uint8_t command)
    {
        std::array<std::uint8_t, 65> report{};
        report[1] = command;
        return write(fd_, report.data(), report.size()) == static_cast<ssize_t>(report.size());
    }

  private:
    int fd_;
};

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

class HidrawLock : public HidrawTest {};

TEST_F(HidrawLock, ConnectedProgramHoldsNoOneOffBetweenCommands)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(Connect(), 1);
    OtherOpen other(O_RDWR);
    ASSERT_TRUE(other.IsOpen());

    EXPECT_TRUE(other.Lock()) << "connected, before any command";
    other.Unlock();
    Mode_3(2000, 500);
    std::array<std::uint8_t, 128> image{};
    Read128(image.data());
    EXPECT_TRUE(other.Lock()) << "after a program and a readback";
    other.Unlock();
    EXPECT_EQ(TraceSinceConnect(), "O4 W1 W1 W1 W1 R2 W1 R2");
}

TEST_F(HidrawLock, CommandWaitsForTheHolderAndGoesOnceItIsDone)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(Connect(), 1);
    OtherOpen other(O_RDWR);
    ASSERT_TRUE(other.IsOpen());
    ASSERT_TRUE(other.Lock());
    std::thread holder([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.Unlock();
    });

    const auto start = std::chrono::steady_clock::now();
    Mode_3(2000, 500);
    const long long waited = MsSince(start);
    holder.join();

    EXPECT_GE(waited, 250);
    const std::vector<emuhid::Payload> writes = Device().Writes(mark());
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0][0], 1);
    EXPECT_EQ(Hex(Framed(writes[1])), Hex(ReportWith({{0, 0xD0}, {1, 0x07}, {4, 0xF4}, {5, 0x01}})));
    EXPECT_EQ(Hex(Framed(writes[2])), Hex(ReportWith({{33, 1}, {63, 3}})));
    RelayOnOff(1);
    EXPECT_EQ(TraceSinceConnect(), "O4 W1 W1 W1 W1") << "the connection stays open";
    RecordProperty("waited_ms", static_cast<int>(waited));
}

TEST_F(HidrawLock, CommandThatCannotHaveTheTimerSendsNothingAndKeepsTheConnection)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(Connect(), 1);
    OtherOpen other(O_RDWR);
    ASSERT_TRUE(other.Lock());

    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    Mode_3(2000, 500);
    const int error = errno;
    const long long waited = MsSince(start);

    // It waited the bound out and sent nothing; busy is no failed transfer,
    // so the connection stays open and the next command goes out.
    EXPECT_EQ(error, EBUSY);
    EXPECT_GE(waited, 2900);
    EXPECT_LT(waited, 6000);
    EXPECT_EQ(TraceSinceConnect(), "O4");

    other.Unlock();
    Mode_3(2000, 500);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(Device().Writes(mark()).size(), 3u);
    EXPECT_EQ(TraceSinceConnect(), "O4 W1 W1 W1");
}

// Who may only read the node holds no one off: such an open can take no
// write lock, and the flock of earlier versions no longer counts.
TEST_F(HidrawLock, ReadOnlyOpenCannotHoldTheTimer)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(Connect(), 1);
    OtherOpen reader(O_RDONLY);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_FALSE(reader.Lock());
    ASSERT_TRUE(reader.Flock());

    const auto start = std::chrono::steady_clock::now();
    Mode_3(2000, 500);

    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(Device().Writes(mark()).size(), 3u);
}

// A signal handler of the program's own cuts hidapi's wait for an answer
// short: the wait goes on, and runs out as a silent device's does, with the
// connection closed for no answer rather than for a failed read.
TEST_F(HidrawLock, SignalDuringTheWaitForAnAnswerIsNoFailedRead)
{
    Scenario scenario = WithMemory();
    scenario.silent = true;
    ASSERT_TRUE(Start(scenario));
    ASSERT_EQ(Connect(), 1);
    static volatile sig_atomic_t caught = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { caught = caught + 1; };
    sigaction(SIGALRM, &action, nullptr);
    itimerval every{{0, 100'000}, {0, 100'000}};
    setitimer(ITIMER_REAL, &every, nullptr);

    std::array<std::uint8_t, 128> image{};
    errno = 0;
    Read128(image.data());
    const int error = errno;
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    signal(SIGALRM, SIG_DFL);

    EXPECT_GE(caught, 3);
    EXPECT_EQ(error, ETIMEDOUT);
}

TEST_F(HidrawLock, ReadbackAnswersThisRequestNotAnotherClientsQueuedAnswers)
{
    const Scenario scenario = WithMemory();
    ASSERT_TRUE(Start(scenario));
    ASSERT_EQ(Connect(), 1);
    // Another client asks for both halves, the second first, and reads
    // neither answer: the device's answers wait in every open handle's queue.
    OtherOpen other(O_RDWR);
    ASSERT_TRUE(other.Request(3));
    ASSERT_TRUE(other.Request(2));

    std::array<std::uint8_t, 128> image{};
    Read128(image.data());

    EXPECT_EQ(Hex(image.data(), 128), Hex(scenario.memory.data(), 128));
    // The two stale answers went before the request; then one answer each.
    EXPECT_EQ(TraceSinceConnect(), "O4 W4 W4 R2 R2 W1 R2 W1 R2");
}

// Two programs, each connected for all of its commands, sending at once.
// The longest of its calls, in milliseconds; -1 when it found no timer.
// Connected, it waits for `gate` to close, so both writers start at once.
long long RunWriter(bool sequence, int programs, int gate)
{
    long long longest = 0;
    if (OpenDevice() != 1)
        return -1;
    char none;
    while (read(gate, &none, 1) < 0 && errno == EINTR) {
    }
    std::uint8_t durations[96] = {0xE8, 0x03, 0, 0, 0xC4, 0x09};
    std::uint8_t states[32] = {1};
    for (int i = 0; i < programs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (sequence)
            Mode_10(durations, states, 0, 0, 0);
        else
            Mode_3(2000, 500);
        longest = std::max(longest, MsSince(start));
    }
    CloseDevice();
    return longest;
}

TEST_F(HidrawLock, TwoConnectedProgramsNeverSplitEachOthersPrograms)
{
    constexpr int kPrograms = 100;
    // A report takes a millisecond, as on a full-speed interrupt endpoint:
    // each program holds the timer for a few of them.
    Scenario scenario;
    scenario.writeDelayUs = 1000;
    ASSERT_TRUE(Start(scenario));
    const std::size_t from = Device().Records().size();

    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    int results[2][2];
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        if (pipe(results[w]) != 0)
            FAIL() << "no pipe";
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            close(results[w][0]);
            close(gate[1]);
            const long long longest = RunWriter(w == 1, kPrograms, gate[0]);
            const bool told =
                write(results[w][1], &longest, sizeof longest) == static_cast<ssize_t>(sizeof longest);
            _exit(told ? 0 : 1);
        }
        close(results[w][1]);
    }
    close(gate[0]);
    // Both are connecting; give them the time, then open the gate.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(gate[1]);
    // The emulator writes a record per event and waits while its pipe is full:
    // keep reading them while the writers run.
    for (int running = 2; running > 0;) {
        Device().Records();
        running = 0;
        for (pid_t &writer : writers) {
            int status = 0;
            if (writer > 0 && waitpid(writer, &status, WNOHANG) == 0)
                ++running;
            else
                writer = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    long long longest = 0;
    for (int w = 0; w < 2; ++w) {
        long long got = -1;
        EXPECT_EQ(read(results[w][0], &got, sizeof got), static_cast<ssize_t>(sizeof got));
        close(results[w][0]);
        EXPECT_GE(got, 0) << "writer " << w << " found no timer";
        longest = std::max(longest, got);
    }

    // Each writer writes through a handle of its own. In the device's order,
    // every prologue must be followed by that handle's two reports.
    std::vector<emuhid::Record> writes;
    for (std::size_t i = from; i < Device().Records().size(); ++i)
        if (Device().Records()[i].token[0] == 'W')
            writes.push_back(Device().Records()[i]);
    std::map<std::string, int> programs;
    int interleaved = 0;
    int turns = 0; // programs that follow one of the other writer's
    std::string last;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // Only a prologue begins with command 1: reports 1 carry 2 s or 1 s.
        if (writes[i].detail.compare(0, 2, "01") != 0)
            continue;
        ++programs[writes[i].token];
        turns += !last.empty() && last != writes[i].token ? 1 : 0;
        last = writes[i].token;
        const bool whole = i + 2 < writes.size() && writes[i + 1].token == writes[i].token &&
                           writes[i + 2].token == writes[i].token;
        interleaved += whole ? 0 : 1;
    }
    // Every program of both went out: neither waited past the bound.
    EXPECT_EQ(writes.size(), 6u * kPrograms);
    ASSERT_EQ(programs.size(), 2u);
    for (const auto &[handle, count] : programs)
        EXPECT_EQ(count, kPrograms) << handle;
    EXPECT_EQ(interleaved, 0);
    // A writer sending back to back lets a waiting one go first: they take
    // turns rather than one holding the other off for most of its run.
    EXPECT_GE(turns, kPrograms / 2);
    RecordProperty("interleaved", interleaved);
    RecordProperty("turns", turns);
    RecordProperty("longest_call_ms", static_cast<int>(longest));
    std::printf("two writers: %d of %d programs interleaved, %d turns, longest call %lld ms\n", interleaved,
                2 * kPrograms, turns, longest);
}

// Two timers -------------------------------------------------------------------

// The timer (OT-000001 at port 1-2) and a second one (OT-000002 at 1-3).
class HidrawTimers : public HidrawTest {
  protected:
    void SetUp() override
    {
        HidrawTest::SetUp();
        Scenario scenario;
        scenario.secondTimer = "OT-000002";
        started_ = Start(scenario);
    }
    void TearDown() override
    {
        unsetenv("OSTRID_TIMER_SERIAL");
        unsetenv("OSTRID_TIMER_PORT");
        HidrawTest::TearDown();
    }
    ::testing::AssertionResult started_ = ::testing::AssertionSuccess();
};

struct TimerCase {
    const char *name;
    const char *variable;
    const char *value;
    int reached; // 1 or 2; 0 when OpenDevice finds none
};

class HidrawChosenTimer : public HidrawTimers, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(HidrawChosenTimer, OpenDeviceReachesOnlyTheTimerTheEnvironmentNames)
{
    ASSERT_TRUE(started_);
    const TimerCase &c = GetParam();
    if (c.variable != nullptr)
        setenv(c.variable, c.value, 1);

    ASSERT_EQ(Connect(), c.reached > 0 ? 1 : -1);
    Mode_3(2000, 500);

    const std::vector<emuhid::Payload> first = Device().Writes(mark());
    const std::vector<emuhid::Payload> second = Device().Writes(mark(), true);
    EXPECT_EQ(first.size(), c.reached == 1 ? 3u : 0u);
    EXPECT_EQ(second.size(), c.reached == 2 ? 3u : 0u);
    const std::vector<emuhid::Payload> &sent = c.reached == 1 ? first : second;
    if (c.reached > 0 && sent.size() == 3) {
        EXPECT_EQ(Hex(Framed(sent[1])), Hex(ReportWith({{0, 0xD0}, {1, 0x07}, {4, 0xF4}, {5, 0x01}})));
        EXPECT_EQ(Hex(Framed(sent[2])), Hex(ReportWith({{33, 1}, {63, 3}})));
    }
    if (c.reached == 0) {
        // Nothing of either timer was opened.
        EXPECT_EQ(Device().Trace().find('O'), std::string::npos) << Device().Trace();
    }
}

const TimerCase kTimerCases[] = {
    {"NoChoiceTheFirstFound", nullptr, nullptr, 1},
    {"SecondBySerial", "OSTRID_TIMER_SERIAL", "OT-000002", 2},
    {"FirstBySerial", "OSTRID_TIMER_SERIAL", "OT-000001", 1},
    {"SecondByPort", "OSTRID_TIMER_PORT", "1-3", 2},
    {"AbsentSerial", "OSTRID_TIMER_SERIAL", "OT-000009", 0},
    {"AbsentPort", "OSTRID_TIMER_PORT", "1-9", 0},
};

INSTANTIATE_TEST_SUITE_P(Timers, HidrawChosenTimer, ::testing::ValuesIn(kTimerCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each timer has a lock of its own: a program holding one holds no one off
// the other.
TEST_F(HidrawTimers, AHolderOfOneTimerHoldsNoOneOffTheOther)
{
    ASSERT_TRUE(started_);
    OtherOpen holder(O_RDWR, emuhid::kTimer);
    ASSERT_TRUE(holder.IsOpen());
    ASSERT_TRUE(holder.Lock());

    setenv("OSTRID_TIMER_SERIAL", "OT-000002", 1);
    ASSERT_EQ(Connect(), 1);
    errno = 0;
    Mode_3(2000, 500);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(Device().Writes(mark(), true).size(), 3u);

    // The held one is busy all the same.
    setenv("OSTRID_TIMER_SERIAL", "OT-000001", 1);
    ASSERT_EQ(Connect(), 1);
    errno = 0;
    Mode_3(2000, 500);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(Device().Writes(mark()).empty());
}

// hidapi itself ----------------------------------------------------------------

std::wstring Wide(const char *text) { return std::wstring(text, text + std::strlen(text)); }

struct HidapiDevice {
    explicit HidapiDevice(const std::string &path) : handle(hid_open_path(path.c_str())) {}
    ~HidapiDevice()
    {
        if (handle != nullptr)
            hid_close(handle);
    }
    HidapiDevice(const HidapiDevice &) = delete;
    HidapiDevice &operator=(const HidapiDevice &) = delete;
    hid_device *handle;
};

class RealHidapi : public HidrawTest {};

TEST_F(RealHidapi, EnumeratesEveryInterfaceWithItsNodeIdsAndTexts)
{
    ASSERT_TRUE(Start());

    hid_device_info *list = hid_enumerate(0, 0);
    std::vector<const hid_device_info *> found;
    for (const hid_device_info *info = list; info != nullptr; info = info->next)
        found.push_back(info);

    ASSERT_EQ(found.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const emuhid::Interface &expected = i == 0 ? emuhid::kKeyboard : emuhid::kTimer;
        SCOPED_TRACE(expected.productName);
        EXPECT_STREQ(found[i]->path, emuhid::NodePath(expected).c_str());
        EXPECT_EQ(found[i]->vendor_id, expected.vendor);
        EXPECT_EQ(found[i]->product_id, expected.product);
        EXPECT_EQ(found[i]->manufacturer_string, Wide(expected.manufacturer));
        EXPECT_EQ(found[i]->product_string, Wide(expected.productName));
        EXPECT_EQ(found[i]->serial_number, Wide(expected.serial));
        EXPECT_EQ(found[i]->interface_number, 0);
    }
    EXPECT_EQ(found[1]->usage_page, 0xFF00);
    hid_free_enumeration(list);
}

struct TransferCase {
    const char *name;
    Scenario scenario;
    int written; // hid_write's result for a readback request
    int read;    // hid_read_timeout's result after it
};

Scenario Make(bool silent, int failWrite, int failRead, int unplugAt)
{
    Scenario scenario = WithMemory();
    scenario.silent = silent;
    scenario.failWrite = failWrite;
    scenario.failRead = failRead;
    scenario.unplugAt = unplugAt;
    return scenario;
}

void PrintTo(const TransferCase &c, std::ostream *os) { *os << c.name; }

class RealHidapiTransfer : public HidrawTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(RealHidapiTransfer, WriteAndBoundedReadResults)
{
    const TransferCase &c = GetParam();
    ASSERT_TRUE(Start(c.scenario));
    HidapiDevice device(emuhid::NodePath(emuhid::kTimer));
    ASSERT_NE(device.handle, nullptr);

    // Report id 0 in front, as for a device without numbered reports.
    std::uint8_t request[65] = {0, 2, 0x5A};
    const int written = hid_write(device.handle, request, sizeof request);
    std::uint8_t answer[64];
    std::memset(answer, 0xEE, sizeof answer);
    const int read = hid_read_timeout(device.handle, answer, sizeof answer, 200);

    EXPECT_EQ(written, c.written);
    EXPECT_EQ(read, c.read);
    if (read > 0) {
        // The payload alone: hidapi gives no report id back for such a device.
        EXPECT_EQ(Hex(answer, 64), Hex(c.scenario.memory.data(), 64));
        const std::vector<emuhid::Payload> writes = Device().Writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0][0], 2);
        EXPECT_EQ(writes[0][1], 0x5A);
    }
}

const TransferCase kTransfers[] = {
    {"Answered", Make(false, 0, 0, 0), 65, 64},
    {"NoAnswerTimesOut", Make(true, 0, 0, 0), 65, 0},
    {"WriteError", Make(false, 1, 0, 0), -1, 0},
    {"ReadError", Make(false, 0, 1, 0), 65, -1},
    {"UnpluggedAtTheWrite", Make(false, 0, 0, 1), -1, -1},
    {"UnpluggedBeforeTheAnswer", Make(false, 0, 0, 2), 65, -1},
};

INSTANTIATE_TEST_SUITE_P(Results, RealHidapiTransfer, ::testing::ValuesIn(kTransfers),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
