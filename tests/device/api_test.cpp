// The handle-based interface of ostrid.h over the virtual device: opening by
// names, the listing, every command's statuses from the states that cause
// them, the same bytes as the fourteen functions, the encoders, the sequence
// files, threads on one connection and fork.
#include "DeviceTestSupport.h"
#include "TimerPrograms.h"
#include "ostrid.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using devtest::Hex;
using devtest::HexReports;
using devtest::Report;
namespace hid = ostrid::hid;

// Stands for a device that is not a timer, which opening and listing must pass over. It has to
// stay defined above kOpenCases: a row there takes its c_str() during static initialisation, and
// within one source file that runs in order of definition.
const std::string kKeyboard =
    "\\\\?\\hid#vid_046d&pid_c31c#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Takes one snapshot of the bus and turns the writes from index `from` on into text, so a failed
// comparison prints readable bytes. A `from` at or past the end gives an empty list.
std::vector<std::string> HexWrites(std::size_t from = 0)
{
    std::vector<std::string> texts;
    const auto writes = vhid::Writes();
    for (std::size_t i = from; i < writes.size(); ++i)
        texts.push_back(Hex(writes[i]));
    return texts;
}

// Starts each test on an empty bus with the default connection closed; the
// connection a test opens is closed after it.
class Api : public devtest::DeviceTest {
  protected:
    // Runs after a failed ASSERT as well, so neither a connection nor an environment variable
    // leaks into the next test. The connection goes before the base class tears down; timer_ may
    // be NULL here, when the open was refused or the test closed it itself.
    void TearDown() override
    {
        ostrid_close(timer_);
        timer_ = nullptr;
        unsetenv("OSTRID_TIMER_SERIAL");
        unsetenv("OSTRID_TIMER_PORT");
        DeviceTest::TearDown();
    }

    // Plugs the one timer in and opens it.
    ostrid_timer *Opened()
    {
        vhid::Plug();
        // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one. After a failure here the test goes on with
        // whatever the open left in timer_.
        EXPECT_EQ(ostrid_open(nullptr, nullptr, nullptr, &timer_), OSTRID_OK) << ostrid_last_error(nullptr);
        return timer_;
    }

    // Reads the report of the latest command on timer_, so it must be called before the next
    // command replaces it. The report starts zeroed, which keeps the values defined even if the
    // call is refused.
    ostrid_command_report Last() const
    {
        ostrid_command_report report{};
        EXPECT_EQ(ostrid_last_command(timer_, &report), OSTRID_OK);
        return report;
    }

    // Owned by the fixture. A test that closes it must also set it to nullptr, or TearDown would
    // close the same connection a second time.
    ostrid_timer *timer_ = nullptr;
};

// Two timers: OT000001 at 1-2 (the device path) and another at the second
// path.
void PlugTwo(const std::string &serial2, const std::string &port2)
{
    // The order counts: interfaces are numbered as they are added, so OT000001 becomes interface 0
    // and the second timer interface 1. The interfaceOpened column of kOpenCases rests on these
    // numbers.
    vhid::Plug();
    vhid::AddInterface(vhid::SecondDevicePath(), vhid::TimerDescription(serial2, port2));
}

// ------------------------------------------------------------------
// Opening

struct OpenCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table may not capture anything; they reach
    // the virtual bus through its free functions.
    void (*arrange)();
    const char *serial;
    const char *port;
    const char *path; // "first" / "second": the device paths
    int status;
    int interfaceOpened; // the interface the connection is on; -1 none
    const char *message; // part of ostrid_last_error(NULL)
};

// Turns the table's words into real paths at run time; any other text, such as "/dev/hidraw9",
// passes through as it is, and NULL stays NULL for "no path given". The string is static so that
// the returned pointer outlives the call, but the next call with a path overwrites it.
const char *PathArgument(const char *path)
{
    static std::string text;
    if (path == nullptr)
        return nullptr;
    text = std::string(path) == "first"    ? vhid::DevicePath()
           : std::string(path) == "second" ? vhid::SecondDevicePath()
                                           : path;
    return text.c_str();
}

// The rows vary which names are given against which timers are plugged in. With two timers that
// share the serial OT000001, the serial alone fits both and is refused as ambiguous; adding port
// 1-3 leaves one, interface 1. Names are combined, so a path together with another timer's serial
// fits none and gives OSTRID_NOT_FOUND.
const OpenCase kOpenCases[] = {
    {"NoneGivenOnePresent", [] { vhid::Plug(); }, nullptr, nullptr, nullptr, OSTRID_OK, 0, ""},
    {"EmptyNamesAreNone", [] { vhid::Plug(); }, "", "", "", OSTRID_OK, 0, ""},
    {"NonePresent", [] { vhid::AddInterface(kKeyboard); }, nullptr, nullptr, nullptr, OSTRID_NOT_FOUND, -1,
     "no HID interface carries the timer's identity vid_"},
    {"NoneGivenTwoPresent", [] { PlugTwo("OT000002", "1-3"); }, nullptr, nullptr, nullptr, OSTRID_AMBIGUOUS,
     -1,
     "more than one timer is present: serial \"OT000001\" at port 1-2 and serial \"OT000002\" at port 1-3"},
    {"BySerial", [] { PlugTwo("OT000002", "1-3"); }, "OT000002", nullptr, nullptr, OSTRID_OK, 1, ""},
    {"ByPort", [] { PlugTwo("OT000002", "1-3"); }, nullptr, "1-2", nullptr, OSTRID_OK, 0, ""},
    {"ByPath", [] { PlugTwo("OT000002", "1-3"); }, nullptr, nullptr, "second", OSTRID_OK, 1, ""},
    {"ByPathAndItsSerial", [] { PlugTwo("OT000002", "1-3"); }, "OT000002", nullptr, "second", OSTRID_OK, 1,
     ""},
    {"PathAndAnotherTimersSerial", [] { PlugTwo("OT000002", "1-3"); }, "OT000001", nullptr, "second",
     OSTRID_NOT_FOUND, -1, "no timer present has the serial 'OT000001' and the interface"},
    {"SerialComparedExactly", [] { PlugTwo("OT000002", "1-3"); }, "ot000002", nullptr, nullptr,
     OSTRID_NOT_FOUND, -1,
     "no timer present has the serial 'ot000002'; the timers present: serial \"OT000001\" at port 1-2 and"},
    {"SharedSerial", [] { PlugTwo("OT000001", "1-3"); }, "OT000001", nullptr, nullptr, OSTRID_AMBIGUOUS, -1,
     "more than one timer has the serial 'OT000001': serial \"OT000001\" at port 1-2 and serial \"OT000001\" "
     "at "
     "port 1-3; choose one by its port"},
    {"SharedSerialAndPort", [] { PlugTwo("OT000001", "1-3"); }, "OT000001", "1-3", nullptr, OSTRID_OK, 1, ""},
    {"UnknownPath", [] { vhid::Plug(); }, nullptr, nullptr, "/dev/hidraw9", OSTRID_NOT_FOUND, -1,
     "no timer's HID interface has the path '/dev/hidraw9'"},
    {"NotATimersPath",
     [] {
         vhid::Plug();
         // The keyboard is present on the bus, so this row differs from UnknownPath: the path
         // exists, yet it belongs to no timer and is refused the same way.
         vhid::AddInterface(kKeyboard);
     },
     nullptr, nullptr, kKeyboard.c_str(), OSTRID_NOT_FOUND, -1, "no timer's HID interface has the path"},
    {"NoPermission",
     [] {
         vhid::Plug();
         // Refusals are set per interface, so the timer must be plugged in before. NoPermission
         // leads to OSTRID_NO_ACCESS, while the Busy of the next row leads to OSTRID_OPEN_FAILED.
         vhid::FailOpen(0, hid::Access::Write, hid::OpenProblem::NoPermission, "Permission denied");
     },
     nullptr, nullptr, nullptr, OSTRID_NO_ACCESS, -1,
     "the timer was found but cannot be opened for writing and reading:\n  "},
    {"ReadRefused",
     [] {
         vhid::Plug();
         // Only reading is refused here, and still the whole open fails: a connection needs both
         // directions. The test then requires that no handle is open, so one opened for writing
         // may not be left behind.
         vhid::FailOpen(0, hid::Access::Read, hid::OpenProblem::Busy, "Device or resource busy");
     },
     nullptr, nullptr, nullptr, OSTRID_OPEN_FAILED, -1, ": Device or resource busy"},
};

class ApiOpen : public Api, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(ApiOpen, OpensTheOneTimerTheNamesFitOrSaysWhyNot)
{
    const OpenCase &c = GetParam();
    c.arrange();
    // Taken after arrange, so the difference below counts the enumerations of ostrid_open alone.
    const int enumerations = vhid::Enumerations();

    EXPECT_EQ(ostrid_open(c.serial, c.port, PathArgument(c.path), &timer_), c.status);

    // One enumeration, whatever came of it, and no environment read; with
    // no name given and two timers present, one more that names them (a
    // lone timer is never asked anything: on Windows that is I/O that waits
    // behind another program's transfer).
    const bool counted = c.serial == nullptr && c.port == nullptr && c.path == nullptr;
    // NoneGivenTwoPresent is the row that expects 2. SharedSerial is ambiguous too, but a serial
    // was given, so `counted` is false and 1 is expected.
    EXPECT_EQ(vhid::Enumerations() - enumerations, counted && c.status == OSTRID_AMBIGUOUS ? 2 : 1);
    const std::string error = ostrid_last_error(nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    if (c.status != OSTRID_OK) {
        EXPECT_EQ(timer_, nullptr);
        // A refused open has to give back whatever it opened on the way, as the caller gets no
        // connection to close.
        EXPECT_EQ(vhid::OpenHandleCount(), 0);
        return;
    }
    ASSERT_NE(timer_, nullptr);
    EXPECT_EQ(error, "");
    // One handle for writing and one for reading.
    EXPECT_EQ(vhid::OpenHandleCount(), 2);
    const auto events = vhid::Events();
    // The latest event on the bus belongs to the connection just opened, so its handle tells which
    // interface was chosen, which the status alone would not show when two timers are present.
    EXPECT_EQ(vhid::InterfaceOf(events.back().handle), c.interfaceOpened);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Cases, ApiOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Api, EnvironmentIsNotRead)
{
    PlugTwo("OT000002", "1-3");
    // Were the variable read, it would single out OT000002 and the open would succeed. The
    // ambiguous result shows that this interface leaves the environment to the fourteen functions.
    setenv("OSTRID_TIMER_SERIAL", "OT000002", 1);
    EXPECT_EQ(ostrid_open(nullptr, nullptr, nullptr, &timer_), OSTRID_AMBIGUOUS);
}

TEST_F(Api, PermissionRefusalEndsInThePlatformsRemedy)
{
    vhid::Plug();
    vhid::FailOpen(0, hid::Access::Read, hid::OpenProblem::NoPermission, "Permission denied");
    EXPECT_EQ(ostrid_open(nullptr, nullptr, nullptr, &timer_), OSTRID_NO_ACCESS);
    const std::string error = ostrid_last_error(nullptr);
    EXPECT_NE(error.find(vhid::DevicePath() + ": Permission denied"), std::string::npos) << error;
#if defined(__linux__)
    // The remedy differs by platform, so the udev rules file and the command that applies it are
    // looked for on Linux alone.
    EXPECT_NE(error.find("70-ostrid-timer.rules"), std::string::npos) << error;
    EXPECT_NE(error.find("sudo udevadm trigger"), std::string::npos) << error;
#endif
    // The text ends without a line break, so a caller can print it with its own.
    EXPECT_NE(error.back(), '\n');
}

TEST_F(Api, AboutTellsTheNamesOfTheTimerAndWhetherItIsStillOpen)
{
    Opened();
    ostrid_timer_info info{};
    ASSERT_EQ(ostrid_timer_about(timer_, &info), OSTRID_OK);
    EXPECT_STREQ(info.serial, "OT000001");
    EXPECT_STREQ(info.port, "1-2");
    EXPECT_STREQ(info.product, "Ostrid Timer");
    EXPECT_EQ(info.path, vhid::DevicePath());
    EXPECT_EQ(info.usable, 1);
    EXPECT_EQ(info.status, OSTRID_OK);

    // Nothing has been written yet, so the first write is the relay command below. Its failure
    // makes the library close the connection while the handle itself stays valid to ask about.
    vhid::FailWrite(1);
    EXPECT_EQ(ostrid_relay(timer_, 1), OSTRID_DISCONNECTED);
    ASSERT_EQ(ostrid_timer_about(timer_, &info), OSTRID_OK);
    EXPECT_EQ(info.usable, 0);
    // The names outlive the connection: after the failure a program can still tell which timer it
    // lost.
    EXPECT_STREQ(info.serial, "OT000001");
}

TEST_F(Api, CloseClosesBothHandlesAndTheLockAndNullIsHarmless)
{
    Opened();
    ostrid_close(timer_);
    // Keeps TearDown from closing the freed connection again.
    timer_ = nullptr;
    EXPECT_EQ(vhid::OpenHandleCount(), 0);
    EXPECT_EQ(vhid::LocksOpen(), 0);
    ostrid_close(nullptr);
}

// ------------------------------------------------------------------
// The listing

TEST_F(Api, ListHasEachTimerOnceOrderedBySerialWithItsNamesAndPath)
{
    // The bus order is chosen against the expected result: the keyboard takes number 0, then comes
    // OT000000 at the second path, then OT000001 at the first. An order by device path would put
    // OT000001 first, so the checks below tell it from an order by serial.
    vhid::AddInterface(kKeyboard);
    vhid::AddInterface(vhid::SecondDevicePath(), vhid::TimerDescription("OT000000", "1-3"));
    vhid::Plug();
    ostrid_timer_info *timers = nullptr;
    std::size_t count = 0;

    ASSERT_EQ(ostrid_list(&timers, &count), OSTRID_OK);

    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(timers[0].serial, "OT000000");
    EXPECT_STREQ(timers[0].port, "1-3");
    EXPECT_EQ(timers[0].path, vhid::SecondDevicePath());
    EXPECT_STREQ(timers[1].serial, "OT000001");
    EXPECT_STREQ(timers[1].product, "Ostrid Timer");
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(timers[i].usable, 1);
        EXPECT_EQ(timers[i].status, OSTRID_OK);
        EXPECT_STREQ(timers[i].reason, "");
    }
    // The array belongs to the caller from ostrid_list on, and is given back with the count it
    // came with.
    ostrid_list_free(timers, count);
    // Only the timers' interfaces were described and opened, and nothing
    // stays open.
    EXPECT_EQ(vhid::Enumerations(), 1);
    // Two of the three interfaces: the keyboard is told apart without being described.
    EXPECT_EQ(vhid::InterfacesDescribed(), 2);
    for (const vhid::Event &event : vhid::Events())
        EXPECT_NE(vhid::InterfaceOf(event.handle), 0) << "the keyboard was opened";
    EXPECT_EQ(vhid::OpenHandleCount(), 0);
}

// One way for a lone timer to refuse its opening, and the status the listing must show for it.
struct ListRefusal {
    const char *name;
    hid::Access access;
    hid::OpenProblem problem;
    int status;
};

class ApiListRefusal : public Api, public ::testing::WithParamInterface<ListRefusal> {};

TEST_P(ApiListRefusal, ATimerThatDoesNotOpenBothWaysIsListedNotUsableWithTheSystemsReason)
{
    vhid::Plug();
    vhid::FailOpen(0, GetParam().access, GetParam().problem, "the reason");
    ostrid_timer_info *timers = nullptr;
    std::size_t count = 0;
    // The listing as a whole succeeds although the timer does not open. The refusal is told in the
    // timer's own entry, so one timer that is held does not hide the others.
    ASSERT_EQ(ostrid_list(&timers, &count), OSTRID_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(timers[0].usable, 0);
    EXPECT_EQ(timers[0].status, GetParam().status);
    EXPECT_STREQ(timers[0].reason, "the reason");
    ostrid_list_free(timers, count);
    EXPECT_EQ(vhid::OpenHandleCount(), 0);
}

// The same mapping as for ostrid_open: a denied permission in either direction is
// OSTRID_NO_ACCESS, and a device held by someone else is OSTRID_OPEN_FAILED.
const ListRefusal kListRefusals[] = {
    {"WriteDenied", hid::Access::Write, hid::OpenProblem::NoPermission, OSTRID_NO_ACCESS},
    {"ReadDenied", hid::Access::Read, hid::OpenProblem::NoPermission, OSTRID_NO_ACCESS},
    {"Held", hid::Access::Write, hid::OpenProblem::Busy, OSTRID_OPEN_FAILED},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApiListRefusal, ::testing::ValuesIn(kListRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Api, ListOfNoneIsNullAndZero)
{
    vhid::AddInterface(kKeyboard);
    // A pointer and a count that are plainly wrong, neither of them ever used as such, so the
    // checks show that an empty listing writes both outputs and does not just leave them alone.
    ostrid_timer_info *timers = reinterpret_cast<ostrid_timer_info *>(1);
    std::size_t count = 7;
    EXPECT_EQ(ostrid_list(&timers, &count), OSTRID_OK);
    EXPECT_EQ(timers, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ostrid_list(nullptr, &count), OSTRID_INVALID_ARGUMENT);
}

// ------------------------------------------------------------------
// The same bytes as the fourteen functions

struct ModeCase {
    int mode;
    std::uint32_t t1;
    std::uint32_t t2;
};

// Calls the function of the mode with as many times as it takes: modes 3, 4 and 5 take both, mode
// 6 none, the rest t1 alone. What is dropped here must be ignored by ostrid_mode too, or the bytes
// would differ. The default stands for mode 9, as the table holds 1 to 9.
void SendByMode(const ModeCase &c)
{
    switch (c.mode) {
    case 1:
        return Mode_1(c.t1);
    case 2:
        return Mode_2(c.t1);
    case 3:
        return Mode_3(c.t1, c.t2);
    case 4:
        return Mode_4(c.t1, c.t2);
    case 5:
        return Mode_5(c.t1, c.t2);
    case 6:
        return Mode_6();
    case 7:
        return Mode_7(c.t1);
    case 8:
        return Mode_8(c.t1);
    default:
        return Mode_9(c.t1);
    }
}

// What the fourteen functions send for the program on a fresh default
// connection, and the bus wiped after.
template <typename Send> std::vector<std::string> ByTheFourteen(Send send)
{
    // The default connection's buffer is a global that outlives a test, and the prologue carries
    // what the last report left in it. Without this the expected prologue would depend on the
    // tests that ran before.
    std::fill(std::begin(ostrid::ReportBuffer), std::end(ostrid::ReportBuffer), std::uint8_t{0});
    vhid::Reset();
    vhid::Plug();
    EXPECT_EQ(OpenDevice(), 1);
    send();
    CloseDevice();
    // Taken before the Reset that follows, which empties the bus. That Reset lets the test plug in
    // its own timer and compare all its writes from index 0. It also undoes what the test had
    // arranged before this call, so memory contents must be set again.
    std::vector<std::string> writes = HexWrites();
    vhid::Reset();
    return writes;
}

class ApiModeBytes : public Api, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ApiModeBytes, SameReportsAsTheModeFunctionAndAsTheEncoder)
{
    const ModeCase &c = GetParam();
    const std::vector<std::string> expected = ByTheFourteen([&] { SendByMode(c); });
    // The prologue, report 1 and report 2. If the reference itself is incomplete, the comparisons
    // below would mean nothing.
    ASSERT_EQ(expected.size(), 3u);

    Opened();
    EXPECT_EQ(ostrid_mode(timer_, c.mode, c.t1, c.t2), OSTRID_OK);
    EXPECT_EQ(HexWrites(), expected);

    std::uint8_t reports[3][65];
    // The encoder needs no connection and gives the prologue of a fresh one, which is why it can
    // be compared with the first program sent after opening.
    ASSERT_EQ(ostrid_encode_mode(c.mode, c.t1, c.t2, reports), OSTRID_OK);
    EXPECT_EQ(HexReports(reports), expected);
    EXPECT_EQ(Last().done, 3);
}

// Modes that take fewer times still get odd values in the unused places, such as the 7 of mode 1
// and both times of mode 6, to show that these do not reach the reports. The times of mode 4 have
// eight different bytes, so a swapped byte or a swapped pair would show.
const ModeCase kModeCases[] = {{1, 2000, 7},
                               {2, 1, 0},
                               {3, 3600000, 100},
                               {4, 0x12345678, 0x9ABCDEF0},
                               {5, 100, 0xFFFFFFFF},
                               {6, 5000, 6000},
                               {7, 0xFFFFFFFF, 1},
                               {8, 86399999, 0},
                               {9, 0, 0}};

INSTANTIATE_TEST_SUITE_P(Modes, ApiModeBytes, ::testing::ValuesIn(kModeCases),
                         [](const auto &info) { return "Mode" + std::to_string(info.param.mode); });

// The same choice in both forms: one flag for ostrid_sequence, and three separate bytes for
// Mode_10.
struct OptionCase {
    const char *name;
    int options;
    std::uint8_t repeat, sustain, autoStart;
};

class ApiSequenceBytes : public Api, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(ApiSequenceBytes, SameReportsAsModeTenAndAsTheEncoder)
{
    const OptionCase &c = GetParam();
    const devtest::SequenceProgram program = devtest::FullSequence(c.repeat, c.sustain, c.autoStart);
    const std::vector<std::string> expected = ByTheFourteen([&] { program.Send(); });
    ASSERT_EQ(expected.size(), 3u);
    // The program brings its own expected reports, so the two ways of sending are held against
    // fixed bytes and not just against each other.
    EXPECT_EQ(expected[1], Hex(program.report1));
    EXPECT_EQ(expected[2], Hex(program.report2));

    ostrid_step steps[24];
    // Mode_10 takes states and durations as two parallel arrays, ostrid_sequence as pairs; this
    // joins them index by index.
    for (std::size_t k = 0; k < 24; ++k)
        steps[k] = {program.states[k], program.durations[k]};
    Opened();
    EXPECT_EQ(ostrid_sequence(timer_, steps, 24, c.options), OSTRID_OK);
    EXPECT_EQ(HexWrites(), expected);

    std::uint8_t reports[3][65];
    ASSERT_EQ(ostrid_encode_sequence(steps, 24, c.options, reports), OSTRID_OK);
    EXPECT_EQ(HexReports(reports), expected);
}

const OptionCase kOptionCases[] = {
    {"None", 0, 0, 0, 0},
    {"Repeat", OSTRID_REPEAT, 1, 0, 0},
    {"Sustain", OSTRID_SUSTAIN, 0, 1, 0},
    {"AutoStart", OSTRID_AUTO_START, 0, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Options, ApiSequenceBytes, ::testing::ValuesIn(kOptionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Api, ShortSequenceSendsZerosAfterItsSteps)
{
    // Mode_10 reads full arrays, so the zeros after the third entry are the padding that the
    // shorter call has to supply itself.
    const std::uint32_t durations[64] = {1500, 0, 250};
    const std::uint8_t states[64] = {1, 0, 1};
    const std::vector<std::string> expected = ByTheFourteen([&] { Mode_10(durations, states, 0, 1, 0); });
    // The last step is on with 7 where the reference has 1: a value other than zero goes out as 1.
    // The zero duration of the second step goes out as zero and is not raised.
    const ostrid_step steps[] = {{1, 1500}, {0, 0}, {7, 250}};
    Opened();
    EXPECT_EQ(ostrid_sequence(timer_, steps, 3, OSTRID_SUSTAIN), OSTRID_OK);
    EXPECT_EQ(HexWrites(), expected);
    // None at all is a sequence too.
    std::uint8_t reports[3][65];
    // With a count of 0 the steps may be NULL, unlike the SequenceNullSteps row of kStatusCases,
    // where one step is promised. The last report then holds a single byte that is not zero, the
    // 10.
    EXPECT_EQ(ostrid_encode_sequence(nullptr, 0, 0, reports), OSTRID_OK);
    EXPECT_EQ(Hex(reports[2], 65), Hex(devtest::ReportWith({{63, 10}})));
}

TEST_F(Api, RelayAndReadbackAsRelayOnOffAndRead128)
{
    vhid::SetMemory(devtest::PatternMemory());
    const std::vector<std::string> expected = ByTheFourteen([] {
        RelayOnOff(1);
        RelayOnOff(0);
        std::uint8_t image[128];
        Read128(image);
    });
    // Set a second time because ByTheFourteen has reset the bus since.
    vhid::SetMemory(devtest::PatternMemory());
    Opened();
    EXPECT_EQ(ostrid_relay(timer_, 1), OSTRID_OK);
    EXPECT_EQ(ostrid_relay(timer_, 0), OSTRID_OK);
    std::uint8_t memory[128] = {};
    EXPECT_EQ(ostrid_read(timer_, memory), OSTRID_OK);
    EXPECT_EQ(HexWrites(), expected);
    EXPECT_EQ(Hex(memory, 128), Hex(devtest::PatternMemory().data(), 128));
    // The 128 bytes come in two halves of 64, each with its own request and answer, so a whole
    // read counts two transfers.
    EXPECT_EQ(Last().transfers, 2);
    EXPECT_EQ(Last().done, 2);
}

TEST_F(Api, PrologueCarriesWhatTheConnectionsLastReportLeftAsTheDefaultsDoes)
{
    const std::vector<std::string> expected = ByTheFourteen([] {
        // A program with two times goes first so that the buffer is not blank when the second
        // program's prologue is built. A connection that started each prologue from zeros would
        // pass the tests with one program and fail here.
        Mode_3(1000, 2000);
        Mode_1(500);
    });
    Opened();
    ostrid_mode(timer_, 3, 1000, 2000);
    ostrid_mode(timer_, 1, 500, 0);
    EXPECT_EQ(HexWrites(), expected);
}

// ------------------------------------------------------------------
// Statuses, each from the state that causes it

struct StatusCase {
    const char *name;
    // Runs on the opened timer before the writes are counted, so what it sends itself is left out
    // of the numbers below.
    void (*arrange)(ostrid_timer *timer);
    int (*run)(ostrid_timer *timer);
    int status;
    // Differs from `done` for reads, where a request can go out and its answer fail to come:
    // ReadSilent has 1 write and 0 done.
    int writes;          // that reached the device
    int done;            // ostrid_last_command's
    // Counted from 1, with 0 for a command that did not fail in the middle of a transfer. In the
    // failing rows it is one more than `done`.
    int failedAt;        //
    // Which half of the transfer was lost: the request could not be written, no answer came in
    // time, or reading the answer failed.
    int loss;            //
    const char *message; // part of ostrid_last_error(timer)
    // Whether the connection survives. Refusals before sending keep it; a transfer that fails part
    // way makes the library close it.
    bool stillOpen;
};

// At namespace scope because the table's function pointers cannot capture a buffer.
std::uint8_t gMemory[128];
const ostrid_step kSteps[] = {{1, 1000}, {0, 2000}};
// One step more than the 24 a sequence may have. Its contents do not matter, since the count is
// refused.
ostrid_step gTooMany[25];

int RunMode(ostrid_timer *t) { return ostrid_mode(t, 3, 1000, 2000); }
int RunSequence(ostrid_timer *t) { return ostrid_sequence(t, kSteps, 2, OSTRID_REPEAT); }
int RunRelay(ostrid_timer *t) { return ostrid_relay(t, 1); }
int RunRead(ostrid_timer *t) { return ostrid_read(t, gMemory); }

void Nothing(ostrid_timer *) {}
// This and LockDenied stay in force until they are undone, which the test does before its closing
// relay command.
void Held(ostrid_timer *) { vhid::HoldLockElsewhere(true); }
void LockDenied(ostrid_timer *) { vhid::FailLock(EACCES); }
// Spends the failing write on a relay command, so the library closes the connection before the
// command under test runs. That command then finds it closed and reports 0 done and 0 failed_at,
// not the numbers of the earlier failure.
void ClosedEarlier(ostrid_timer *t)
{
    vhid::FailWrite(1);
    ostrid_relay(t, 0);
}

// The numbers of a row follow from where the command stops. ModeReport1Fails lets the prologue out
// and fails the second write: 1 write, 1 done, failed at 2, request lost. ReadSecondAnswerFails
// writes both requests but gets one answer: 2 writes, 1 done, failed at 2, answer lost. Busy,
// refused and invalid commands stop before the first write, so their numbers are all 0. A message
// is matched as a part of the text, so a row may hold just the words that tell it apart.
const StatusCase kStatusCases[] = {
    {"ModeOk", Nothing, RunMode, OSTRID_OK, 3, 3, 0, OSTRID_LOSS_NONE, "", true},
    {"ModeBusy", Held, RunMode, OSTRID_BUSY, 0, 0, 0, OSTRID_LOSS_NONE,
     "the timer is busy: the programs ahead of this one kept it for longer than 3 s; nothing was sent", true},
    {"ModeLockRefused", LockDenied, RunMode, OSTRID_LOCK_REFUSED, 0, 0, 0, OSTRID_LOSS_NONE,
     "the timer's lock could not be taken: Permission denied; nothing was sent", true},
    {"ModePrologueFails", [](ostrid_timer *) { vhid::FailWrite(1); }, RunMode, OSTRID_DISCONNECTED, 0, 0, 1,
     OSTRID_LOSS_REQUEST,
     "the connection failed at the prologue, before anything went out; the library closed it, so the timer "
     "did "
     "not receive the whole program",
     false},
    {"ModeReport1Fails", [](ostrid_timer *) { vhid::FailWrite(2); }, RunMode, OSTRID_DISCONNECTED, 1, 1, 2,
     OSTRID_LOSS_REQUEST, "the connection failed at report 1, after the prologue had gone out", false},
    {"ModeReport2Fails", [](ostrid_timer *) { vhid::FailWrite(3); }, RunMode, OSTRID_DISCONNECTED, 2, 2, 3,
     OSTRID_LOSS_REQUEST, "the connection failed at report 2, after the prologue and report 1 had gone out",
     false},
    {"ModeClosedEarlier", ClosedEarlier, RunMode, OSTRID_NOT_CONNECTED, 0, 0, 0, OSTRID_LOSS_NONE,
     "the connection is closed", false},
    {"ModeInvalid", Nothing, [](ostrid_timer *t) { return ostrid_mode(t, 10, 1, 1); },
     OSTRID_INVALID_ARGUMENT, 0, 0, 0, OSTRID_LOSS_NONE, "the mode must be 1 to 9", true},
    {"ModeZeroInvalid", Nothing, [](ostrid_timer *t) { return ostrid_mode(t, 0, 1, 1); },
     OSTRID_INVALID_ARGUMENT, 0, 0, 0, OSTRID_LOSS_NONE, "the mode must be 1 to 9", true},
    {"SequenceOk", Nothing, RunSequence, OSTRID_OK, 3, 3, 0, OSTRID_LOSS_NONE, "", true},
    {"SequenceBusy", Held, RunSequence, OSTRID_BUSY, 0, 0, 0, OSTRID_LOSS_NONE, "the timer is busy", true},
    {"SequenceReport2Fails", [](ostrid_timer *) { vhid::FailWrite(3); }, RunSequence, OSTRID_DISCONNECTED, 2,
     2, 3, OSTRID_LOSS_REQUEST, "so the timer did not receive the whole sequence", false},
    {"SequenceTooLong", Nothing, [](ostrid_timer *t) { return ostrid_sequence(t, gTooMany, 25, 0); },
     OSTRID_INVALID_ARGUMENT, 0, 0, 0, OSTRID_LOSS_NONE, "at most 24 steps", true},
    {"SequenceTwoOptions", Nothing,
     [](ostrid_timer *t) { return ostrid_sequence(t, kSteps, 2, OSTRID_REPEAT | OSTRID_AUTO_START); },
     OSTRID_INVALID_ARGUMENT, 0, 0, 0, OSTRID_LOSS_NONE, "at most one option", true},
    {"SequenceUnknownOption", Nothing, [](ostrid_timer *t) { return ostrid_sequence(t, kSteps, 2, 8); },
     OSTRID_INVALID_ARGUMENT, 0, 0, 0, OSTRID_LOSS_NONE, "an unknown option", true},
    {"SequenceNullSteps", Nothing, [](ostrid_timer *t) { return ostrid_sequence(t, nullptr, 1, 0); },
     OSTRID_INVALID_ARGUMENT, 0, 0, 0, OSTRID_LOSS_NONE, "the steps are NULL", true},
    {"RelayOk", Nothing, RunRelay, OSTRID_OK, 1, 1, 0, OSTRID_LOSS_NONE, "", true},
    {"RelayLockRefused", LockDenied, RunRelay, OSTRID_LOCK_REFUSED, 0, 0, 0, OSTRID_LOSS_NONE,
     "could not be taken", true},
    {"RelayFails", [](ostrid_timer *) { vhid::FailWrite(1); }, RunRelay, OSTRID_DISCONNECTED, 0, 0, 1,
     OSTRID_LOSS_REQUEST,
     "the connection failed at the relay command, before anything went out; the library closed it, so the "
     "relay was not switched",
     false},
    {"RelayClosedEarlier", ClosedEarlier, RunRelay, OSTRID_NOT_CONNECTED, 0, 0, 0, OSTRID_LOSS_NONE,
     "nothing was sent", false},
    {"ReadOk", Nothing, RunRead, OSTRID_OK, 2, 2, 0, OSTRID_LOSS_NONE, "", true},
    {"ReadBusy", Held, RunRead, OSTRID_BUSY, 0, 0, 0, OSTRID_LOSS_NONE, "the timer is busy", true},
    {"ReadSilent", [](ostrid_timer *) { vhid::SetSilent(true); }, RunRead, OSTRID_DISCONNECTED, 1, 0, 1,
     OSTRID_LOSS_NO_ANSWER,
     "the timer did not answer the request for memory bytes 0 to 63 within 1 s; the library closed the "
     "connection, so the memory could not be read",
     false},
    {"ReadSecondAnswerFails", [](ostrid_timer *) { vhid::FailRead(2); }, RunRead, OSTRID_DISCONNECTED, 2, 1,
     2, OSTRID_LOSS_ANSWER,
     "the connection failed at the answer to the request for memory bytes 64 to 127, which had gone out",
     false},
    {"ReadSecondRequestFails", [](ostrid_timer *) { vhid::FailWrite(2); }, RunRead, OSTRID_DISCONNECTED, 1, 1,
     2, OSTRID_LOSS_REQUEST,
     "the connection failed at the request for memory bytes 64 to 127, after the request for memory bytes 0 "
     "to "
     "63 had gone out",
     false},
    {"ReadNullMemory", Nothing, [](ostrid_timer *t) { return ostrid_read(t, nullptr); },
     OSTRID_INVALID_ARGUMENT, 0, 0, 0, OSTRID_LOSS_NONE, "memory may not be NULL", true},
};

class ApiStatus : public Api, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ApiStatus, CommandTellsItsOutcomeAndWhatWentOut)
{
    const StatusCase &c = GetParam();
    vhid::SetMemory(devtest::PatternMemory());
    Opened();
    c.arrange(timer_);
    // A difference is needed because ClosedEarlier has already used the bus.
    const std::size_t mark = vhid::Writes().size();

    EXPECT_EQ(c.run(timer_), c.status);

    EXPECT_EQ(static_cast<int>(vhid::Writes().size() - mark), c.writes);
    // Report and error text are read now, as the relay command at the end of the test is a command
    // of its own and replaces both.
    const ostrid_command_report report = Last();
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.done, c.done);
    EXPECT_EQ(report.failed_at, c.failedAt);
    EXPECT_EQ(report.loss, c.loss);
    const std::string error = ostrid_last_error(timer_);
    if (*c.message == '\0') {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    if (c.status == OSTRID_LOCK_REFUSED) {
        // The system's error number is kept beside the status, so a caller can learn the cause
        // without taking the text apart.
        EXPECT_EQ(report.system_error, EACCES);
    }
    EXPECT_EQ(vhid::WritesOutsideLock(), 0);

    // A refused command keeps the connection: the next goes out whole.
    vhid::HoldLockElsewhere(false);
    // Zero takes the refusal back. Were the lock still held or refused, the relay below would fail
    // for that reason and say nothing about the connection.
    vhid::FailLock(0);
    const std::size_t before = vhid::Writes().size();
    EXPECT_EQ(ostrid_relay(timer_, 0), c.stillOpen ? OSTRID_OK : OSTRID_NOT_CONNECTED);
    EXPECT_EQ(vhid::Writes().size() - before, c.stillOpen ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiStatus, ::testing::ValuesIn(kStatusCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Api, NullConnectionIsAnInvalidArgumentTellingTheThread)
{
    EXPECT_EQ(ostrid_mode(nullptr, 1, 1, 1), OSTRID_INVALID_ARGUMENT);
    // Without a connection there is nowhere to keep its error, so the text is stored for the
    // calling thread and read with NULL.
    EXPECT_NE(std::string(ostrid_last_error(nullptr)).find("timer may not be NULL"), std::string::npos);
    EXPECT_EQ(ostrid_relay(nullptr, 1), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_read(nullptr, gMemory), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_sequence(nullptr, kSteps, 2, 0), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_last_command(nullptr, nullptr), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_on_command_start(nullptr, nullptr, nullptr), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_open(nullptr, nullptr, nullptr, nullptr), OSTRID_INVALID_ARGUMENT);
}

TEST_F(Api, EncodersRefuseWhatTheCommandsRefuse)
{
    std::uint8_t reports[3][65];
    EXPECT_EQ(ostrid_encode_mode(10, 1, 1, reports), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_encode_mode(1, 1, 1, nullptr), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_encode_sequence(gTooMany, 25, 0, reports), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_encode_sequence(kSteps, 2, OSTRID_SUSTAIN | OSTRID_REPEAT, reports),
              OSTRID_INVALID_ARGUMENT);
    // The encoders work without a device: not even a look at the bus is allowed.
    EXPECT_EQ(vhid::Enumerations(), 0);
}

TEST_F(Api, StatusTextsAreDistinctAndNeverNull)
{
    std::set<std::string> texts;
    // Relies on the statuses being consecutive, from OSTRID_OK at 0 up to OSTRID_NO_MEMORY. The
    // set merges equal texts, so its size matches the number of statuses only if no two share one.
    // A status added after the last one has to move both this bound and the size below.
    for (int status = OSTRID_OK; status <= OSTRID_NO_MEMORY; ++status)
        texts.insert(ostrid_status_text(status));
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(OSTRID_NO_MEMORY + 1));
    EXPECT_STREQ(ostrid_status_text(OSTRID_BUSY), "the timer is busy");
    EXPECT_STREQ(ostrid_status_text(-1), "an unknown status");
    EXPECT_STREQ(ostrid_status_text(99), "an unknown status");
    EXPECT_STREQ(ostrid_version(), OSTRID_TEST_PROJECT_VERSION);
}

TEST_F(Api, FloorsAreThePrograms)
{
    // With a second argument of 0 even a zero time is raised to 100. With another value zero stays
    // zero, while 1 still becomes 100. Times above the floor pass unchanged, up to the largest
    // 32-bit value.
    EXPECT_EQ(ostrid_floor_ms(0, 0), 100u);
    EXPECT_EQ(ostrid_floor_ms(99, 0), 100u);
    EXPECT_EQ(ostrid_floor_ms(101, 0), 101u);
    EXPECT_EQ(ostrid_floor_ms(0, 1), 0u);
    EXPECT_EQ(ostrid_floor_ms(1, 3), 100u);
    EXPECT_EQ(ostrid_floor_ms(0xFFFFFFFF, 1), 0xFFFFFFFFu);
}

// ------------------------------------------------------------------
// The start callback

struct Starts {
    int count = 0;
    // How many writes the bus had when the callback last ran; 0 on the first command proves that
    // it ran ahead of the prologue.
    std::size_t writesSeen = 0;
};

// Has the plain signature the interface asks for, so its state comes in through the context
// pointer given at registration. That object must live as long as the callback can run.
void CountStart(void *context)
{
    auto &starts = *static_cast<Starts *>(context);
    ++starts.count;
    starts.writesSeen = vhid::Writes().size();
}

TEST_F(Api, StartCallbackRunsOncePerCommandThatSendsBeforeItsFirstReport)
{
    Opened();
    Starts starts;
    ASSERT_EQ(ostrid_on_command_start(timer_, CountStart, &starts), OSTRID_OK);
    EXPECT_EQ(ostrid_mode(timer_, 1, 1000, 0), OSTRID_OK);
    EXPECT_EQ(starts.count, 1);
    EXPECT_EQ(starts.writesSeen, 0u);
    vhid::HoldLockElsewhere(true);
    EXPECT_EQ(ostrid_relay(timer_, 1), OSTRID_BUSY);
    // The count stays at 1: the callback marks the start of sending, and a command refused for a
    // busy timer or a wrong mode does not get that far.
    EXPECT_EQ(starts.count, 1);
    vhid::HoldLockElsewhere(false);
    EXPECT_EQ(ostrid_mode(timer_, 0, 1000, 0), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(starts.count, 1);
    // A NULL callback takes the earlier one away; the relay command after it is sent without being
    // counted.
    EXPECT_EQ(ostrid_on_command_start(timer_, nullptr, nullptr), OSTRID_OK);
    EXPECT_EQ(ostrid_relay(timer_, 1), OSTRID_OK);
    EXPECT_EQ(starts.count, 1);
    // The default connection's watcher is its own.
    EXPECT_EQ(ostrid::WatchCommandStart, nullptr);
}

// ------------------------------------------------------------------
// Threads and fork

TEST_F(Api, TwoThreadsOnOneConnectionNeverSplitAProgram)
{
    Opened();
    constexpr int kPrograms = 200;
    // Each thread marks its programs in the time itself: the upper 16 bits of t1 equal the mode,
    // and the lower ones count from 0 to 199, too few to carry into the mark. Thus 0x200C7 is the
    // last program of mode 2.
    const auto send = [this](int mode, std::uint32_t base) {
        for (int i = 0; i < kPrograms; ++i)
            EXPECT_EQ(ostrid_mode(timer_, mode, base + static_cast<std::uint32_t>(i), 0), OSTRID_OK);
    };
    std::thread a(send, 1, 0x10000);
    std::thread b(send, 2, 0x20000);
    a.join();
    b.join();

    const auto writes = vhid::Writes();
    // Two threads with 200 programs of three reports each make 1200 writes. The loop steps by
    // three and reads i + 1 and i + 2, so the size has to be right before it starts.
    ASSERT_EQ(writes.size(), 6u * kPrograms);
    for (std::size_t i = 0; i < writes.size(); i += 3) {
        ASSERT_EQ(writes[i][1], 1) << "no prologue at " << i;
        std::uint32_t t1 = 0;
        // The first time lies right after the report's leading byte and so is not aligned for a
        // 32-bit read; memcpy avoids that. The mode is the last of the 65 bytes of report 2.
        std::memcpy(&t1, writes[i + 1].data() + 1, 4);
        const int mode = writes[i + 2][64];
        // Report 1 and report 2 of the same program, in a row.
        EXPECT_EQ(static_cast<int>(t1 >> 16), mode) << "split at " << i;
    }
    EXPECT_EQ(vhid::WritesOutsideLock(), 0);
}

// Runs `child` in a forked child and returns its exit status: 0 when every
// check there held.
template <typename Child> int InChild(Child child)
{
    // Empties the output buffers before they are duplicated by the fork, or text waiting in them
    // could be printed by both processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // _exit ends the child at once, so it neither returns into the test runner and repeats the
    // remaining tests nor runs the parent's exit handlers.
    if (pid == 0)
        _exit(child());
    int status = -1;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 100 plus its number, for instance 111 for signal
    // 11, which keeps it apart from the small numbers the checks return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(Api, ForkedChildSendsNothingAndClosesWithoutTheParentsLock)
{
    Opened();
    ostrid_timer *timer = timer_;
    const int status = InChild([timer] {
        // The virtual bus lives in the process, so the child has its own copy of the writes and
        // counters as they stood at the fork. A failed EXPECT in the child would not reach the
        // parent's results either, hence a different return number for each group of checks.
        const std::size_t writes = vhid::Writes().size();
        const int released = vhid::LocksReleased();
        if (ostrid_mode(timer, 1, 1000, 0) != OSTRID_FORKED || ostrid_relay(timer, 1) != OSTRID_FORKED ||
            ostrid_read(timer, gMemory) != OSTRID_FORKED)
            return 1;
        // No lock was taken, so the commands were refused before they queued for the timer, not
        // after.
        if (vhid::Writes().size() != writes || vhid::LocksTaken() != 0)
            return 2;
        if (std::string(ostrid_last_error(timer)).find("the parent of this one") == std::string::npos)
            return 3;
        ostrid_close(timer);
        // The inherited lock belongs to the parent. Closing in the child gives up its own hold
        // without a release, which is counted as forsaken, and still closes the copied handles.
        if (vhid::LocksForsaken() != 1 || vhid::LocksReleased() != released || vhid::OpenHandleCount() != 0)
            return 4;
        // Opened anew, the child's own connection sends.
        ostrid_timer *own = nullptr;
        if (ostrid_open(nullptr, nullptr, nullptr, &own) != OSTRID_OK || ostrid_relay(own, 1) != OSTRID_OK)
            return 5;
        ostrid_close(own);
        return 0;
    });
    EXPECT_EQ(status, 0);
    // The parent's connection is untouched.
    EXPECT_EQ(ostrid_mode(timer_, 1, 1000, 0), OSTRID_OK);
    // Just the parent's one program. The relay command the child sent went to the child's copy of
    // the bus.
    EXPECT_EQ(vhid::Writes().size(), 3u);
}

TEST_F(Api, DefaultConnectionInAForkedChildSendsNothingUntilOpenedAnew)
{
    ASSERT_EQ(Connect(), 1);
    const int status = InChild([] {
        const std::size_t writes = vhid::Writes().size();
        // The fourteen functions return nothing for a mode, so errno is where the outcome shows.
        // Clearing it first makes sure that ENOTCONN comes from this call.
        errno = 0;
        Mode_1(1000);
        if (errno != ENOTCONN || vhid::Writes().size() != writes)
            return 1;
        // Opening anew also disposes of the inherited default connection, and as in ostrid_close
        // its lock is forsaken and not released.
        if (OpenDevice() != 1 || vhid::LocksForsaken() != 1 || vhid::LocksReleased() != 0)
            return 2;
        Mode_1(1000);
        if (errno != 0 || vhid::Writes().size() != writes + 3)
            return 3;
        CloseDevice();
        return 0;
    });
    EXPECT_EQ(status, 0);
    Mode_1(1000);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(vhid::Writes().size(), 3u);
}

// ------------------------------------------------------------------
// The environment's choice for the fourteen functions

TEST_F(Api, OpenDeviceRefusesToGuessBetweenTwoTimersTheEnvironmentNames)
{
    PlugTwo("OT000001", "1-3");
    setenv("OSTRID_TIMER_SERIAL", "OT000001", 1);
    EXPECT_EQ(OpenDevice(), -1);
    // The refusal comes from the names alone, before a device is touched.
    EXPECT_EQ(vhid::HandlesOpened(), 0);
    setenv("OSTRID_TIMER_PORT", "1-3", 1);
    EXPECT_EQ(OpenDevice(), 1);
    // Handles are numbered from 1 in order of opening, so 1 is the first handle of the connection
    // just made, and it is on the second timer.
    EXPECT_EQ(vhid::InterfaceOf(1), 1);
    // Without the variables the first found is opened, as always.
    unsetenv("OSTRID_TIMER_SERIAL");
    unsetenv("OSTRID_TIMER_PORT");
    EXPECT_EQ(OpenDevice(), 1);
    // The first connection used handles 1 and 2, and numbers are not used again, so 3 is the first
    // handle of the second connection. It is on interface 0, the timer found first.
    EXPECT_EQ(vhid::InterfaceOf(3), 0);
}

// ------------------------------------------------------------------
// Sequence files

class ApiSequenceFile : public Api {
  protected:
    void SetUp() override
    {
        Api::SetUp();
        // The process number keeps test programs that run side by side apart, and the test's name
        // separates the tests within one. For a parameterised test that name contains a slash and
        // so makes a nested folder, which is why create_directories is used.
        folder_ = std::filesystem::temp_directory_path() /
                  ("ostrid_api_test_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder_);
        Api::TearDown();
    }
    std::string PathOf(const std::string &name) const { return (folder_ / name).string(); }
    std::string Write(const std::string &name, const std::string &bytes) const
    {
        // Binary, so that the line ends arrive exactly as given. The stream is a temporary that
        // closes at the end of this statement, so the file is complete before its path is handed
        // out.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return PathOf(name);
    }
    static std::string Read(const std::string &path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

  private:
    std::filesystem::path folder_;
};

// A sequence file with the given options and step rows of six cells.
std::string FileOf(const char *options, const std::vector<std::vector<std::string>> &steps)
{
    std::string bytes = options;
    // The row count covers the heading row and an empty row at the end besides the steps: three
    // steps give 5. The headings are the six cells of the first row, one to a line like all cells.
    bytes += std::to_string(steps.size() + 2) + "\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\n";
    for (const auto &row : steps)
        for (const std::string &cell : row)
            bytes += cell + "\r\n";
    // The empty closing row, six blank cells, which the count above includes.
    for (int i = 0; i < 6; ++i)
        bytes += "\r\n";
    return bytes;
}

TEST_F(ApiSequenceFile, SaveWritesTheSequencersFileAndLoadReadsItBack)
{
    ostrid_sequence_data data{};
    // One hour, two minutes, three seconds and four milliseconds: 3600000 + 120000 + 3000 + 4.
    // Each unit has a different digit, so swapped columns would show.
    data.steps[0] = {1, 3723004};
    data.steps[1] = {0, 100};
    // The longest time 32 bits hold. Hours are not limited to two digits: 4294967295 ms is 1193 h,
    // 2 min, 47 s and 295 ms, as the file below shows.
    data.steps[2] = {1, 0xFFFFFFFF};
    data.count = 3;
    data.options = OSTRID_REPEAT;
    const std::string path = PathOf("three.txt");

    ASSERT_EQ(ostrid_sequence_save(path.c_str(), &data), OSTRID_OK) << ostrid_last_error(nullptr);

    EXPECT_EQ(Read(path), FileOf("1\r\n0\r\n0\r\n", {{"t1", "On", "1", "2", "3", "4"},
                                                     {"t2", "Off", "0", "0", "0", "100"},
                                                     {"t3", "On", "1193", "2", "47", "295"}}));
    ostrid_sequence_data back{};
    ASSERT_EQ(ostrid_sequence_load(path.c_str(), &back), OSTRID_OK) << ostrid_last_error(nullptr);
    EXPECT_EQ(back.count, 3u);
    EXPECT_EQ(back.options, OSTRID_REPEAT);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(back.steps[k].on, data.steps[k].on) << k;
        EXPECT_EQ(back.steps[k].ms, data.steps[k].ms) << k;
    }
    EXPECT_EQ(back.not_on_off, 0u);
    EXPECT_EQ(back.floored, 0u);
}

TEST_F(ApiSequenceFile, LoadTellsStepsThatWereNeitherOnNorOffAndThoseFloored)
{
    const std::string path = Write("odd.txt", FileOf("0\r\n1\r\n1\r\n", {{"t1", "on", "0", "0", "0", "50"},
                                                                         {"t2", "Off", "0", "0", "1", "0"},
                                                                         {"t3", "", "0", "0", "0", "0"}}));
    ostrid_sequence_data data{};
    ASSERT_EQ(ostrid_sequence_load(path.c_str(), &data), OSTRID_OK) << ostrid_last_error(nullptr);
    EXPECT_EQ(data.count, 3u);
    // The last option the file sets is the one in effect.
    EXPECT_EQ(data.options, OSTRID_AUTO_START);
    // The state is compared exactly, so the lower-case "on" does not count as On, and a step that
    // is neither is loaded as off.
    EXPECT_EQ(data.steps[0].on, 0);
    EXPECT_EQ(data.steps[0].ms, 100u);
    EXPECT_EQ(data.steps[1].ms, 1000u);
    // A step of zero time is kept as it is and not marked as raised, in contrast to the 50 ms of
    // the first step.
    EXPECT_EQ(data.steps[2].ms, 0u);
    // One bit per step, the first step in the lowest. Steps 1 and 3 had no valid state, giving
    // 0b101; step 1 alone was raised, from 50 to 100 ms, giving 0b001.
    EXPECT_EQ(data.not_on_off, 0b101u);
    EXPECT_EQ(data.floored, 0b001u);
}

struct LoadRefusal {
    const char *name;
    // A std::string and not a pointer, because FileOf builds some of the contents while the table
    // is initialised.
    std::string bytes; // empty: no file at all
    int status;
    const char *message;
};

class ApiSequenceLoadRefusal : public ApiSequenceFile, public ::testing::WithParamInterface<LoadRefusal> {};

TEST_P(ApiSequenceLoadRefusal, RefusedFileOrStepSaysWhereAndLeavesTheDataAlone)
{
    const LoadRefusal &c = GetParam();
    const std::string path = c.bytes.empty() ? PathOf("missing.txt") : Write("bad.txt", c.bytes);
    ostrid_sequence_data data{};
    // A count that no sequence can have, since 24 is the most. If it is still there afterwards,
    // the refused load did not write its half-read result to the caller.
    data.count = 99;
    EXPECT_EQ(ostrid_sequence_load(path.c_str(), &data), c.status);
    const std::string error = ostrid_last_error(nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(data.count, 99u);
}

// Trouble with the file or its opening lines is OSTRID_FILE_ERROR; a step whose cells make no
// usable time is OSTRID_INVALID_ARGUMENT. Messages name the file without its folder and count
// lines and steps from 1. For the 32-bit limit, 1194 h times 3600000 is 4298400000, above
// 4294967295, while the 1193 h of the save test still fit.
const LoadRefusal kLoadRefusals[] = {
    {"Missing", "", OSTRID_FILE_ERROR, "Cannot open file"},
    {"RowCountOutOfRange", "0\r\n0\r\n0\r\n30\r\n", OSTRID_FILE_ERROR,
     "\"bad.txt\" cannot be opened as a sequence: its row count is 30"},
    {"OptionNoInteger", "yes\r\n0\r\n0\r\n2\r\n", OSTRID_FILE_ERROR, "\"bad.txt\", line 1: "},
    {"CellNoInteger",
     FileOf("0\r\n0\r\n0\r\n", {{"t1", "On", "0", "0", "0", "1"}, {"t2", "On", "0", "x", "0", "0"}}),
     OSTRID_INVALID_ARGUMENT, "\"bad.txt\", step 2: 'x' is not a valid integer value"},
    {"TotalBeyond32Bits", FileOf("0\r\n0\r\n0\r\n", {{"t1", "On", "1194", "0", "0", "0"}}),
     OSTRID_INVALID_ARGUMENT, "\"bad.txt\", step 1 comes to 4298400000 ms, more than 32 bits hold"},
    {"TotalNegative",
     FileOf("0\r\n0\r\n0\r\n", {{"t1", "On", "0", "0", "0", "1"}, {"t2", "On", "0", "0", "-1", "0"}}),
     OSTRID_INVALID_ARGUMENT, "\"bad.txt\", step 2 comes to -1000 ms, below zero"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApiSequenceLoadRefusal, ::testing::ValuesIn(kLoadRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApiSequenceFile, SaveRefusesWhatNoSequenceIsAndAFolder)
{
    ostrid_sequence_data data{};
    data.count = 25;
    EXPECT_EQ(ostrid_sequence_save(PathOf("x.txt").c_str(), &data), OSTRID_INVALID_ARGUMENT);
    data.count = 1;
    data.options = OSTRID_REPEAT | OSTRID_SUSTAIN;
    EXPECT_EQ(ostrid_sequence_save(PathOf("x.txt").c_str(), &data), OSTRID_INVALID_ARGUMENT);
    // Count and options are valid again from here, so the next refusal can come from the path
    // alone.
    data.options = 0;
    // An empty name joined to the folder gives the folder itself, which cannot be written as a
    // file.
    EXPECT_EQ(ostrid_sequence_save(PathOf("").c_str(), &data), OSTRID_FILE_ERROR);
    EXPECT_NE(std::string(ostrid_last_error(nullptr)).find("Cannot save file"), std::string::npos)
        << ostrid_last_error(nullptr);
    EXPECT_EQ(ostrid_sequence_save(nullptr, &data), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_sequence_load(PathOf("x.txt").c_str(), nullptr), OSTRID_INVALID_ARGUMENT);
}

TEST_F(ApiSequenceFile, ThreadErrorIsTheCallingThreads)
{
    ostrid_sequence_data data{};
    EXPECT_EQ(ostrid_sequence_load(PathOf("missing.txt").c_str(), &data), OSTRID_FILE_ERROR);
    std::string other;
    // The other thread is joined before its copy is looked at, so there is no race on `other`. It
    // has made no failing call of its own and sees an empty text, while this thread keeps its
    // error.
    std::thread([&other] { other = ostrid_last_error(nullptr); }).join();
    EXPECT_EQ(other, "");
    EXPECT_NE(std::string(ostrid_last_error(nullptr)), "");
}

} // namespace

// A busy refusal says why the timer was busy: someone holds it, a waiter
// ahead was stopped, or this command itself was stopped past its wait.
TEST_F(Api, BusyRefusalTellsWhatKeptTheTimer)
{
    struct BusyCase {
        ostrid::hid::BusyCause cause;
        const char *says;
        // Words that belong to another cause. Without this check one text that listed every cause
        // would satisfy all three rows.
        const char *saysNot;
    };
    const BusyCase cases[] = {
        {ostrid::hid::BusyCause::Held,
         "the programs ahead of this one kept it for longer than 3 s; nothing was sent", "stopped"},
        {ostrid::hid::BusyCause::StoppedAhead, "one of the programs ahead was stopped while it waited",
         "send it again"},
        {ostrid::hid::BusyCause::Overslept,
         "went on after its 3 s wait had run out; nothing was sent (send it again)", "programs ahead"},
    };
    Opened();
    for (const BusyCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cause));
        vhid::HoldLockElsewhere(true, c.cause);
        const std::size_t before = vhid::Writes().size();
        EXPECT_EQ(ostrid_mode(timer_, 3, 1000, 500), OSTRID_BUSY);
        EXPECT_EQ(vhid::Writes().size(), before);
        const std::string said = ostrid_last_error(timer_);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find(c.saysNot), std::string::npos) << said;
        // Let go before the next row sets its own cause, and after the last one so that the
        // closing command can go out.
        vhid::HoldLockElsewhere(false);
    }
    // The same connection sends after three refusals in a row, and its success clears the last
    // refusal's text.
    EXPECT_EQ(ostrid_mode(timer_, 3, 1000, 500), OSTRID_OK);
    EXPECT_STREQ(ostrid_last_error(timer_), "");
}
