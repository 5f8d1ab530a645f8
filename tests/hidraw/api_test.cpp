// The handle-based interface of the shipped libOstridProgrammer.so over the
// real libhidapi-hidraw, against the emulated timer (and a second one): the
// listing, opening by serial, port and path, refusals, a program's bytes on
// the emulator's records, two connections side by side and fork.
#include "EmulatedDevice.h"
#include "ExpectedReports.h"
#include "Interfaces.h"
#include "NodeLock.h"
#include "ostrid.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using devtest::Hex;
using devtest::HexReports;
using emuhid::EmulatedDevice;
using emuhid::Scenario;

// Puts each recorded payload into the text form HexReports gives for the encoder's 65-byte
// reports, so the two lists compare directly and a mismatch prints as readable hex.
std::vector<std::string> HexPayloads(const std::vector<emuhid::Payload> &payloads)
{
    std::vector<std::string> texts;
    for (const emuhid::Payload &payload : payloads)
        texts.push_back(Hex(devtest::ReportOf(payload.data())));
    return texts;
}

Scenario TwoTimers()
{
    Scenario scenario;
    scenario.secondTimer = "OT-000002";
    return scenario;
}

class HidrawApi : public ::testing::Test {
  protected:
    // Runs after a failed Start or open too: timer_ is then still null, and the emulator is
    // stopped all the same. The connection is closed first, while its node is still served.
    void TearDown() override
    {
        ostrid_close(timer_);
        timer_ = nullptr;
        if (device_ != nullptr) {
            EXPECT_EQ(device_->Stop(), 0) << "the emulator did not end cleanly";
        }
    }

    ::testing::AssertionResult Start(const Scenario &scenario = {})
    {
        device_ = std::make_unique<EmulatedDevice>(scenario);
        // The start error travels in the assertion result, so ASSERT_TRUE(Start()) prints why the
        // emulator did not come up and ends the test there.
        if (!device_->StartError().empty())
            return ::testing::AssertionFailure() << device_->StartError();
        return ::testing::AssertionSuccess();
    }

    // Valid only after Start, which creates the device; before that the pointer is null.
    EmulatedDevice &Device() { return *device_; }

    // The connection under test. Tests open into it so that TearDown closes it even when an
    // assertion ends them early.
    ostrid_timer *timer_ = nullptr;

  private:
    std::unique_ptr<EmulatedDevice> device_;
};

TEST_F(HidrawApi, ListShowsTheOneTimerWithItsNamesAndNodeAndLeavesNothingOpen)
{
    ASSERT_TRUE(Start());
    ostrid_timer_info *timers = nullptr;
    std::size_t count = 0;

    ASSERT_EQ(ostrid_list(&timers, &count), OSTRID_OK) << ostrid_last_error(nullptr);

    // ASSERT rather than EXPECT, because the lines below read timers[0].
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(timers[0].serial, "OT-000001");
    EXPECT_STREQ(timers[0].port, "1-2");
    EXPECT_STREQ(timers[0].product, "USB Relay Timer");
    EXPECT_STREQ(timers[0].path, "/dev/hidraw1");
    EXPECT_EQ(timers[0].usable, 1);
    EXPECT_EQ(timers[0].status, OSTRID_OK);
    ostrid_list_free(timers, count);
    // The keyboard is neither opened nor asked: its node is never touched,
    // and each open of the timer's node is closed again.
    EXPECT_EQ(Device().Trace(), "O1 O2 C2 C1");
}

TEST_F(HidrawApi, ListShowsTwoTimersOrderedBySerial)
{
    ASSERT_TRUE(Start(TwoTimers()));
    ostrid_timer_info *timers = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(ostrid_list(&timers, &count), OSTRID_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(timers[0].serial, "OT-000001");
    EXPECT_STREQ(timers[1].serial, "OT-000002");
    EXPECT_STREQ(timers[1].port, "1-3");
    EXPECT_STREQ(timers[1].path, "/dev/hidraw2");
    ostrid_list_free(timers, count);
}

// One way of naming a timer to ostrid_open. A null field is a criterion not given; each row of
// kOpenCases sets exactly one.
struct OpenCase {
    const char *name;
    const char *serial;
    const char *port;
    const char *path;
};

class HidrawApiOpen : public HidrawApi, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(HidrawApiOpen, OpensTheSecondTimerAloneAndItGetsTheProgram)
{
    const OpenCase &c = GetParam();
    ASSERT_TRUE(Start(TwoTimers()));
    ASSERT_EQ(ostrid_open(c.serial, c.port, c.path, &timer_), OSTRID_OK) << ostrid_last_error(nullptr);
    ostrid_timer_info info{};
    ASSERT_EQ(ostrid_timer_about(timer_, &info), OSTRID_OK);
    EXPECT_STREQ(info.serial, "OT-000002");
    EXPECT_STREQ(info.path, "/dev/hidraw2");
    // Records made up to here, by the opening for instance, are skipped, so the checks below see
    // only what ostrid_mode caused.
    const std::size_t mark = Device().Records().size();

    EXPECT_EQ(ostrid_mode(timer_, 3, 2000, 500), OSTRID_OK) << ostrid_last_error(timer_);

    std::uint8_t expected[3][65];
    ASSERT_EQ(ostrid_encode_mode(3, 2000, 500, expected), OSTRID_OK);
    // The second timer must have received exactly the encoder's three reports, in order; the next
    // check shows that the first timer received none.
    EXPECT_EQ(HexPayloads(Device().Writes(mark, true)), HexReports(expected));
    EXPECT_TRUE(Device().Writes(mark).empty());
}

// All four rows must lead to the same timer. The last gives a longer text with the node's path
// after the final '#', and it has to open /dev/hidraw2 just as the plain path does.
const OpenCase kOpenCases[] = {
    {"BySerial", "OT-000002", nullptr, nullptr},
    {"ByPort", nullptr, "1-3", nullptr},
    {"BySystemPath", nullptr, nullptr, "/dev/hidraw2"},
    {"ByPathText", nullptr, nullptr, "hid#vid_1209&pid_0001#/dev/hidraw2"},
};

// The row's name becomes the end of the test's name, so a failure reads as BySerial or ByPort
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Names, HidrawApiOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HidrawApi, NoNameWithTwoTimersIsAmbiguousAndOpensNothing)
{
    ASSERT_TRUE(Start(TwoTimers()));
    EXPECT_EQ(ostrid_open(nullptr, nullptr, nullptr, &timer_), OSTRID_AMBIGUOUS);
    EXPECT_EQ(timer_, nullptr);
    EXPECT_NE(std::string(ostrid_last_error(nullptr))
                  .find("more than one timer is present: serial \"OT-000001\" at port 1-2 and serial "
                        "\"OT-000002\" at port 1-3"),
              std::string::npos)
        << ostrid_last_error(nullptr);
    // An empty trace means that no node was opened at all, so the two timers are told apart and
    // reported without touching either.
    EXPECT_EQ(Device().Trace(), "");
}

// What a user who may read the node but not write it gets, in a child that
// runs as that user: the status of ostrid_open and of the listing's entry,
// and their words.
struct Refused {
    // The numbers stay at -1 where the child sent no answer, which matches none of the values the
    // test expects.
    int openStatus = -1;
    std::string openError;
    int listStatus = -1;
    int usable = -1;
    std::string reason;
};

// Forks because the change of user cannot be undone in the test process. The child sends its
// results through a pipe as two parts split by a null byte: the open's status and error, then the
// list entry's status, usable flag and reason.
Refused AsReader()
{
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe[0]);
        // Stays "x" if the change of user fails. That text holds no null byte, so the parent
        // returns the defaults.
        std::string out = "x";
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            ostrid_timer *timer = nullptr;
            const int status = ostrid_open(nullptr, nullptr, nullptr, &timer);
            // The '\0' is added as a single char and so really becomes part of the string. A
            // newline could not separate the parts, as the error text has line breaks of its own.
            out = std::to_string(status) + '\n' + ostrid_last_error(nullptr) + '\0';
            ostrid_timer_info *timers = nullptr;
            std::size_t count = 0;
            if (ostrid_list(&timers, &count) == OSTRID_OK && count == 1)
                out += std::to_string(timers[0].status) + '\n' + std::to_string(timers[0].usable) + '\n' +
                       timers[0].reason;
            ostrid_list_free(timers, count);
        }
        const ssize_t written = write(pipe[1], out.data(), out.size());
        // _exit runs no destructors, so the child's copy of the fixture does not try to stop the
        // parent's emulator.
        _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    // The parent's write end must be closed before the loop, or read would never report the end of
    // the data.
    close(pipe[1]);
    std::string in;
    char buffer[4096];
    for (ssize_t count; (count = read(pipe[0], buffer, sizeof buffer)) > 0;)
        in.append(buffer, static_cast<std::size_t>(count));
    close(pipe[0]);
    // Reaped only after the pipe is drained; waiting first could hang if the child's text filled
    // the pipe.
    waitpid(pid, nullptr, 0);
    Refused refused;
    const std::size_t nul = in.find('\0');
    if (nul == std::string::npos)
        return refused;
    std::sscanf(in.c_str(), "%d", &refused.openStatus);
    // Takes what lies between the first newline and the null byte. For "3\nAB" and a null at
    // position 4, the newline is at 1, so this is substr(2, 2), "AB".
    refused.openError = in.substr(in.find('\n') + 1, nul - in.find('\n') - 1);
    const std::string list = in.substr(nul + 1);
    std::sscanf(list.c_str(), "%d\n%d", &refused.listStatus, &refused.usable);
    // The reason is whatever follows the last newline, so it must be a single line. If the listing
    // failed, list is empty and so is the reason.
    refused.reason = list.substr(list.rfind('\n') + 1);
    return refused;
}

TEST_F(HidrawApi, NodeThisUserMayNotWriteIsNoAccessWithTheUdevRemedy)
{
    Scenario scenario;
    // Others may read the node but not write it, which is the case AsReader's user falls under.
    scenario.nodeMode = "0644";
    ASSERT_TRUE(Start(scenario));

    const Refused refused = AsReader();

    EXPECT_EQ(refused.openStatus, OSTRID_NO_ACCESS);
    const std::string &error = refused.openError;
    // The node as the system names it, which the user can look up.
    EXPECT_NE(error.find("\n  /dev/hidraw1: Permission denied"), std::string::npos) << error;
    EXPECT_EQ(error.find("hid#vid_"), std::string::npos) << error;
    EXPECT_NE(error.find("udev rule 70-ostrid-timer.rules"), std::string::npos) << error;
    EXPECT_EQ(refused.listStatus, OSTRID_NO_ACCESS);
    EXPECT_EQ(refused.usable, 0);
    EXPECT_EQ(refused.reason, "Permission denied");
    // Root may open it all the same.
    EXPECT_EQ(ostrid_open(nullptr, nullptr, nullptr, &timer_), OSTRID_OK);
}

TEST_F(HidrawApi, SequenceAndReadbackOnTheEmulatorsRecords)
{
    Scenario scenario;
    scenario.memory = devtest::PatternMemory();
    ASSERT_TRUE(Start(scenario));
    ASSERT_EQ(ostrid_open("OT-000001", nullptr, nullptr, &timer_), OSTRID_OK) << ostrid_last_error(nullptr);
    const ostrid_step steps[] = {{1, 1500}, {0, 0x01020304}, {1, 100}};
    const std::size_t mark = Device().Records().size();

    ASSERT_EQ(ostrid_sequence(timer_, steps, 3, OSTRID_AUTO_START), OSTRID_OK) << ostrid_last_error(timer_);
    std::uint8_t memory[128] = {};
    ASSERT_EQ(ostrid_read(timer_, memory), OSTRID_OK) << ostrid_last_error(timer_);

    std::uint8_t expected[3][65];
    ASSERT_EQ(ostrid_encode_sequence(steps, 3, OSTRID_AUTO_START, expected), OSTRID_OK);
    const std::vector<std::string> writes = HexPayloads(Device().Writes(mark));
    // The five writes cover the program and the readback. Only the first three, the program's, are
    // compared, and the count must hold before begin() + 3 is used.
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 3), HexReports(expected));
    EXPECT_EQ(Hex(memory, 128), Hex(devtest::PatternMemory().data(), 128));
}

TEST_F(HidrawApi, TwoConnectionsOnTwoTimersRunSideBySideAndNoProgramIsSplit)
{
    ASSERT_TRUE(Start(TwoTimers()));
    ostrid_timer *first = nullptr;
    ASSERT_EQ(ostrid_open("OT-000001", nullptr, nullptr, &first), OSTRID_OK);
    ASSERT_EQ(ostrid_open("OT-000002", nullptr, nullptr, &timer_), OSTRID_OK);
    constexpr int kPrograms = 40;
    // Each program carries its own number in its time, 1000 for the first up to 1039 for the last,
    // so the records show which program a report belongs to.
    const auto send = [](ostrid_timer *timer, int mode) {
        for (int i = 0; i < kPrograms; ++i)
            EXPECT_EQ(ostrid_mode(timer, mode, 1000 + static_cast<std::uint32_t>(i), 0), OSTRID_OK);
    };
    std::thread a(send, first, 1);
    std::thread b(send, timer_, 2);
    a.join();
    b.join();
    // Only timer_ is closed by TearDown, so this one is closed by hand.
    ostrid_close(first);

    for (const bool second : {false, true}) {
        const std::vector<emuhid::Payload> writes = Device().Writes(0, second);
        ASSERT_EQ(writes.size(), 3u * kPrograms) << (second ? "second" : "first");
        // Steps through the records one program, three reports, at a time. At i = 6 the third
        // program starts, and its second report must begin with the time 1002. A report lost,
        // repeated or out of place breaks one of the three checks.
        for (std::size_t i = 0; i < writes.size(); i += 3) {
            EXPECT_EQ(writes[i][0], 1);
            std::uint32_t t1 = 0;
            std::memcpy(&t1, writes[i + 1].data(), 4);
            EXPECT_EQ(t1, 1000 + i / 3);
            // The last byte of a program's third report holds the mode, and each thread sends its
            // own, so a program that reached the wrong timer shows here.
            EXPECT_EQ(writes[i + 2][63], second ? 2 : 1);
        }
    }
}

// The child of a fork made while the parent holds the timer for a command:
// its commands send nothing, and closing its copy leaves the parent's lock
// holding off every other open.
struct ForkCheck {
    ostrid_timer *timer;
    int childStatus = -1;
};

// The result becomes the child's exit code: 1 when a command was not refused as forked, 2 when the
// node could not be opened, 3 when the lock was free, 0 when all is as it should be.
int Child(ostrid_timer *timer)
{
    if (ostrid_relay(timer, 1) != OSTRID_FORKED || ostrid_mode(timer, 1, 1000, 0) != OSTRID_FORKED)
        return 1;
    ostrid_close(timer);
    // A fresh open stands for another program. It comes after ostrid_close, since the point is
    // whether that close gave up the parent's lock.
    const int node = open("/dev/hidraw1", O_WRONLY | O_CLOEXEC);
    if (node < 0)
        return 2;
    const bool taken = devtest::NodeLock(node, F_WRLCK);
    close(node);
    return taken ? 3 : 0;
}

// Called by the library as the command starts. It waits for the child before returning, so the
// parent is still inside its command while the child tries the lock.
void ForkWhileHolding(void *context)
{
    auto &check = *static_cast<ForkCheck *>(context);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(Child(check.timer));
    int status = -1;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 100 plus the signal's number, which keeps it apart from the
    // codes of Child: 111 for signal 11.
    check.childStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(HidrawApi, ForkedChildSendsNothingAndItsCloseLeavesTheParentsLock)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(ostrid_open(nullptr, nullptr, nullptr, &timer_), OSTRID_OK);
    ForkCheck check{timer_};
    ASSERT_EQ(ostrid_on_command_start(timer_, ForkWhileHolding, &check), OSTRID_OK);

    EXPECT_EQ(ostrid_mode(timer_, 2, 1000, 0), OSTRID_OK) << ostrid_last_error(timer_);

    EXPECT_EQ(check.childStatus, 0);
    // Only the parent's program reached the timer.
    EXPECT_EQ(Device().Writes().size(), 3u);
    // Takes the hook away before the next command, which would otherwise fork again, and before
    // check goes out of scope. The relay command then shows that the parent's connection still
    // works after the child closed its copy.
    ostrid_on_command_start(timer_, nullptr, nullptr);
    EXPECT_EQ(ostrid_relay(timer_, 0), OSTRID_OK);
}

} // namespace
