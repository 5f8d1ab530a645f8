// OpenDevice and CloseDevice: which interface paths match, what is opened and
// closed in which order, and that no handle is ever left open unreferenced.
#include "DeviceIdentity.h"
#include "DeviceTestSupport.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using devtest::DeviceTest;
using devtest::Trace;
using ostrid::hid::Access;

std::string Id() { return ostrid::DeviceIdText; }

std::string Upper(std::string text)
{
    // std::toupper is defined only for values of unsigned char and EOF, so a plain char that may
    // be negative is converted first.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(DeviceTest, NoInterfacesMeansNotFound)
{
    EXPECT_EQ(OpenDevice(), -1);
    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_EQ(vhid::HandlesOpened(), 0);
}

TEST_F(DeviceTest, FoundDeviceIsOpenedForWritingThenReading)
{
    vhid::AddInterface("\\\\?\\hid#vid_046d&pid_c52b#something");
    vhid::Plug();

    EXPECT_EQ(OpenDevice(), 1);

    EXPECT_TRUE(ostrid::DeviceOpen);
    // In a trace, O is an open, C a close and W a write, each followed by the handle's number,
    // with w or r for the direction of an open. Handles count from 1 and interfaces from 0, so
    // handles 1 and 2 both live on interface 1, right behind the foreign one.
    EXPECT_EQ(Trace(vhid::Events()), "O1w O2r");
    EXPECT_EQ(vhid::InterfaceOf(1), 1);
    EXPECT_EQ(vhid::InterfaceOf(2), 1);
    // One command sends three reports, and all of them must go through handle 1, the one opened
    // for writing.
    Mode_6();
    EXPECT_EQ(Trace(vhid::Events()), "O1w O2r W1 W1 W1");
}

struct PathCase {
    const char *name;
    std::string path;
    bool matches;
};

class PathMatching : public DeviceTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathMatching, IdentityTextMatchesExactlyAnywhereInThePath)
{
    const PathCase &c = GetParam();
    vhid::AddInterface(c.path);

    EXPECT_EQ(OpenDevice(), c.matches ? 1 : -1);

    // The path under test is the only interface present, so the flag and the trace depend on that
    // one match alone. A path that does not match must not be opened even briefly.
    EXPECT_EQ(ostrid::DeviceOpen, c.matches);
    EXPECT_EQ(Trace(vhid::Events()), c.matches ? "O1w O2r" : "");
}

std::vector<PathCase> PathCases()
{
    const std::string id = Id();
    std::string otherProduct = id;
    // Swaps the last digit for one that surely differs: a '0' becomes '1', anything else becomes
    // '0'. The length and all other characters stay, so only a comparison that reaches the last
    // character tells the two apart.
    otherProduct.back() = otherProduct.back() == '0' ? '1' : '0';
    // The cuts rely on an identity text of the form vid_xxxx&pid_xxxx. Characters 0 to 2 are "vid"
    // and 9 to 11 are "pid", so substr(3) drops the first word, and substr(0, 9) with substr(12)
    // leaves out the second for its capital form.
    return {
        {"WholePath", id, true},
        {"AtTheStart", id + "#7&2a1b3c4d&0&0000", true},
        {"InTheMiddle", vhid::DevicePath(), true},
        {"AtTheEnd", "\\\\?\\hid#col01#" + id, true},
        {"AllCapitals", "\\\\?\\hid#" + Upper(id) + "#7&2a1b3c4d", false},
        {"CapitalVendorPrefix", "\\\\?\\hid#VID" + id.substr(3) + "#7&2a1b3c4d", false},
        {"CapitalProductPrefix", "\\\\?\\hid#" + id.substr(0, 9) + "PID" + id.substr(12), false},
        {"Truncated", "\\\\?\\hid#" + id.substr(0, id.size() - 1), false},
        {"OtherProduct", "\\\\?\\hid#" + otherProduct + "#7&2a1b3c4d", false},
        {"Empty", "", false},
    };
}

// The lambda names each test after its case. GoogleTest wants these names unique and made of
// letters and digits, so a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Paths, PathMatching, ::testing::ValuesIn(PathCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, OpeningTwiceClosesTheOldHandlesBeforeSearching)
{
    ASSERT_EQ(Connect(), 1);

    EXPECT_EQ(OpenDevice(), 1);

    // The old pair is closed before the first new open, so there is no moment with two pairs.
    // Handle numbers are not reused: the second pair is 3 and 4, and the command after it writes
    // through 3.
    EXPECT_EQ(Trace(vhid::Events()), "O1w O2r C1 C2 O3w O4r");
    EXPECT_EQ(vhid::OpenHandleCount(), 2);
    Mode_6();
    EXPECT_EQ(TraceSinceConnect(), "C1 C2 O3w O4r W3 W3 W3");
}

// Threads opening the default connection at once: each open closes what was
// open and opens anew as one step, so every one finds the timer and no pair
// of handles or lock is left open that no connection refers to.
TEST_F(DeviceTest, OpeningFromThreadsAtOnceLeavesOneConnection)
{
    ASSERT_EQ(Connect(), 1);
    constexpr int kThreads = 4;
    constexpr int kOpens = 25; // two handles each, within the virtual bus's 256
    // The threads only count their failures, and the test checks the sum after joining them. The
    // counter is atomic because several threads may raise it at once.
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&failed] {
            for (int i = 0; i < kOpens; ++i)
                if (OpenDevice() != 1)
                    ++failed;
        });
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(failed.load(), 0);
    // Over a hundred opens came before this, and only the last pair may still be open, with the
    // one lock that belongs to it.
    EXPECT_EQ(vhid::OpenHandleCount(), 2);
    EXPECT_EQ(vhid::LocksOpen(), 1);
    CloseDevice();
    EXPECT_EQ(vhid::OpenHandleCount(), 0);
    EXPECT_EQ(vhid::LocksOpen(), 0);
}

TEST_F(DeviceTest, OpeningAfterUnplugClosesTheOldHandlesAndFindsNothing)
{
    ASSERT_EQ(Connect(), 1);
    vhid::Unplug();

    EXPECT_EQ(OpenDevice(), -1);

    EXPECT_FALSE(ostrid::DeviceOpen);
    // The old pair is closed although the search then finds nothing, so a failed open does not
    // leave the previous connection in place. No O follows, because no interface is left to try.
    EXPECT_EQ(TraceSinceConnect(), "C1 C2");
    EXPECT_EQ(vhid::OpenHandleCount(), 0);
}

TEST_F(DeviceTest, ClosingTwiceClosesEachHandleOnceWriteHandleFirst)
{
    ASSERT_EQ(Connect(), 1);

    CloseDevice();
    CloseDevice();

    // The second call must see that the connection is gone. If it closed the stored handles again,
    // the trace would go on after C2 and the close counts would reach 2.
    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_EQ(TraceSinceConnect(), "C1 C2");
    EXPECT_EQ(vhid::CloseCount(1), 1);
    EXPECT_EQ(vhid::CloseCount(2), 1);
}

TEST_F(DeviceTest, ClosingWhileClosedClosesNothing)
{
    // A device is present, so an empty trace shows that closing neither opens it nor touches it.
    vhid::Plug();

    CloseDevice();

    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_EQ(Trace(vhid::Events()), "");
}

struct OpenCase {
    const char *name;
    int matchingInterfaces;                          // device paths after one foreign interface
    std::vector<std::pair<int, Access>> failedOpens; // interface index (the foreign one is 0), direction
    int result;
    // The events of OpenDevice alone; the test appends the three writes of its own command to this
    // text.
    const char *trace;
    int usedInterface; // where the open pair lives; -1 when none
};

class OpeningMatches : public DeviceTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpeningMatches, KeepsOnlyTheFirstPairThatOpensBothWays)
{
    const OpenCase &c = GetParam();
    vhid::AddInterface("\\\\?\\hid#vid_046d&pid_c52b#something");
    // The number at the end keeps the paths distinct while each still contains the identity text.
    // Matching interfaces therefore have the indices 1 to matchingInterfaces.
    for (int i = 0; i < c.matchingInterfaces; ++i)
        vhid::AddInterface(vhid::DevicePath() + "#" + std::to_string(i));
    for (const auto &[index, access] : c.failedOpens)
        vhid::FailOpen(index, access);

    EXPECT_EQ(OpenDevice(), c.result);

    const std::string trace = Trace(vhid::Events());
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(ostrid::DeviceOpen, c.usedInterface >= 0);
    if (c.usedInterface < 0) {
        EXPECT_EQ(vhid::OpenHandleCount(), 0);
        return;
    }
    // Exactly one pair is open, and it is the one the commands use.
    EXPECT_EQ(vhid::OpenHandleCount(), 2);
    // HandlesOpened also counts handles closed since, and the pair that is kept is the last one
    // opened, write handle first. In OnlyTheLastMatchOpens four handles were opened, so the write
    // handle is 3 and the read handle 4.
    const int writeHandle = vhid::HandlesOpened() - 1;
    EXPECT_EQ(vhid::InterfaceOf(writeHandle), c.usedInterface);
    EXPECT_EQ(vhid::InterfaceOf(writeHandle + 1), c.usedInterface);
    Mode_6();
    const std::string w = " W" + std::to_string(writeHandle);
    EXPECT_EQ(Trace(vhid::Events()), trace + w + w + w);
}

// A failed open takes no handle number and leaves no event. In WriteOpenFails the read direction
// is still tried and becomes handle 1, then is closed because its partner is missing: "O1r C1".
// The search then goes on to the next match, if there is one.
const OpenCase kOpenCases[] = {
    {"SeveralMatchesStopsAtTheFirst", 3, {}, 1, "O1w O2r", 1},
    {"WriteOpenFails", 1, {{1, Access::Write}}, -1, "O1r C1", -1},
    {"ReadOpenFails", 1, {{1, Access::Read}}, -1, "O1w C1", -1},
    {"BothOpensFail", 1, {{1, Access::Write}, {1, Access::Read}}, -1, "", -1},
    {"FirstMatchUnopenableSecondOpens", 2, {{1, Access::Read}}, 1, "O1w C1 O2w O3r", 2},
    {"OnlyTheLastMatchOpens", 3, {{1, Access::Write}, {2, Access::Read}}, 1, "O1r C1 O2w C2 O3w O4r", 3},
};

INSTANTIATE_TEST_SUITE_P(Matches, OpeningMatches, ::testing::ValuesIn(kOpenCases),
                         [](const auto &info) { return std::string(info.param.name); });

// OSTRID_TIMER_SERIAL and OSTRID_TIMER_PORT point OpenDevice at one timer.
struct ChoiceCase {
    const char *name;
    const char *serial; // nullptr: the variable is not set
    const char *port;
    int usedInterface; // -1: none is opened and OpenDevice returns -1
};

class ChosenByEnvironment : public DeviceTest, public ::testing::WithParamInterface<ChoiceCase> {
  protected:
    void TearDown() override
    {
        // The variables belong to the process and not to the fixture, so a value left behind would
        // steer OpenDevice in the tests that run later.
        unsetenv("OSTRID_TIMER_SERIAL");
        unsetenv("OSTRID_TIMER_PORT");
        DeviceTest::TearDown();
    }
};

// A foreign interface, then three timers: OT-A at 1-2, OT-B at 1-3, and one
// without a serial at 1-4.
void PlugThreeTimers()
{
    // The order of these calls fixes the interface indices 0 to 3 that the cases below name in
    // usedInterface. The foreign device has a port of its own, 1-1, for the case that asks for it.
    vhid::AddInterface("\\\\?\\hid#vid_046d&pid_c52b#something", {0x046d, 0xc52b, {}, {}, "1-1"});
    vhid::AddInterface(vhid::DevicePath() + "#a", vhid::TimerDescription("OT-A", "1-2"));
    vhid::AddInterface(vhid::DevicePath() + "#b", vhid::TimerDescription("OT-B", "1-3"));
    vhid::AddInterface(vhid::DevicePath() + "#c", vhid::TimerDescription("", "1-4"));
}

TEST_P(ChosenByEnvironment, OpensOnlyTheTimerNamed)
{
    const ChoiceCase &c = GetParam();
    PlugThreeTimers();
    // A null pointer leaves the variable unset, while an empty string sets it to nothing; the
    // cases cover both.
    if (c.serial != nullptr)
        setenv("OSTRID_TIMER_SERIAL", c.serial, 1);
    if (c.port != nullptr)
        setenv("OSTRID_TIMER_PORT", c.port, 1);

    EXPECT_EQ(OpenDevice(), c.usedInterface < 0 ? -1 : 1);

    EXPECT_EQ(ostrid::DeviceOpen, c.usedInterface >= 0);
    if (c.usedInterface < 0) {
        // The count includes handles already closed, so zero means that no timer was opened even
        // for a moment to look at it.
        EXPECT_EQ(vhid::HandlesOpened(), 0);
        EXPECT_EQ(vhid::LocksOpen(), 0);
        return;
    }
    EXPECT_EQ(Trace(vhid::Events()), "O1w O2r");
    EXPECT_EQ(vhid::InterfaceOf(1), c.usedInterface);
    EXPECT_EQ(vhid::InterfaceOf(2), c.usedInterface);
}

// Must stand before kChoiceCases, which keeps the pointer from c_str(): objects in one source file
// are initialised in the order of their definitions, and the string has to live as long as the
// cases.
const std::string kLongerThanAnySerial(500, 'A');

// When both variables are set, one timer has to satisfy both. OT-B sits at 1-3, so OT-B with 1-3
// picks interface 2, while OT-B with 1-2 names two different timers and picks none.
const ChoiceCase kChoiceCases[] = {
    {"NoneSetTheFirstTimer", nullptr, nullptr, 1},
    {"EmptyMeansNotSet", "", "", 1},
    {"Serial", "OT-B", nullptr, 2},
    {"Port", nullptr, "1-4", 3},
    {"SerialAndPortOfOneTimer", "OT-B", "1-3", 2},
    {"SerialAndPortOfTwoTimers", "OT-B", "1-2", -1},
    {"SerialComparedExactly", "ot-b", nullptr, -1},
    {"AbsentSerial", "OT-Z", nullptr, -1},
    {"AbsentPort", nullptr, "1-9", -1},
    {"PortOfAnotherDevice", nullptr, "1-1", -1},
    {"LongerThanAnySerial", kLongerThanAnySerial.c_str(), nullptr, -1},
};

INSTANTIATE_TEST_SUITE_P(Choices, ChosenByEnvironment, ::testing::ValuesIn(kChoiceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Read at every call: a program points OpenDevice elsewhere between calls.
TEST_F(ChosenByEnvironment, IsReadAnewAtEveryOpen)
{
    // This test uses the parameterised fixture only for its TearDown. It has no parameter, so
    // GetParam must not be called here.
    PlugThreeTimers();
    setenv("OSTRID_TIMER_SERIAL", "OT-B", 1);
    ASSERT_EQ(OpenDevice(), 1);
    setenv("OSTRID_TIMER_SERIAL", "OT-A", 1);
    ASSERT_EQ(OpenDevice(), 1);

    EXPECT_EQ(Trace(vhid::Events()), "O1w O2r C1 C2 O3w O4r");
    // Handle 3 is the write handle of the second open. It lives on interface 1, which is OT-A,
    // while the first pair was on interface 2.
    EXPECT_EQ(vhid::InterfaceOf(3), 1);
    Mode_6();
    EXPECT_EQ(vhid::Writes().size(), 3u);
    EXPECT_EQ(vhid::Events().back().handle, 3);
}

} // namespace
