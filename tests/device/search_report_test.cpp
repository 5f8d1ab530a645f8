// What the library tells its own command-line tool beyond the exports: which
// matches refused to open and why, and every report a command framed.
#include "DeviceSearch.h"
#include "DeviceTestSupport.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using devtest::DeviceTest;
using devtest::Hex;
using devtest::Report;
using devtest::ReportWith;
namespace hid = ostrid::hid;

// Owns its texts, so that a refusal can be checked after the search has returned.
struct Refused {
    std::string path;
    hid::OpenProblem problem;
    std::string reason;
};

void Collect(const char *path, const hid::OpenFailure &failure, void *context)
{
    static_cast<std::vector<Refused> *>(context)->push_back({path, failure.problem, failure.reason});
}

// Carries the same identity as the plugged timer but another node, so the search has a second
// match to fall back on.
const std::string kSecondTimer = "hid#vid_1209&pid_0001#/dev/hidraw7";

using SearchReport = DeviceTest;

TEST_F(SearchReport, RefusedMatchesAreReportedAndTheFirstThatOpensIsUsed)
{
    vhid::Plug();
    vhid::AddInterface(kSecondTimer);
    // Only the read open of the first match fails. Its write open has succeeded by then and is
    // handle 1, which must be closed before the second match gets handles 2 and 3.
    vhid::FailOpen(0, hid::Access::Read, hid::OpenProblem::NoPermission, "Permission denied");
    std::vector<Refused> refused;

    EXPECT_TRUE(ostrid::FindAndOpenDevice(Collect, &refused));

    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].path, vhid::DevicePath());
    EXPECT_EQ(refused[0].problem, hid::OpenProblem::NoPermission);
    EXPECT_EQ(refused[0].reason, "Permission denied");
    EXPECT_TRUE(ostrid::DeviceOpen);
    EXPECT_EQ(vhid::InterfaceOf(2), 1);
    EXPECT_EQ(vhid::InterfaceOf(3), 1);
    // The half-opened match is closed again; only the connection stays open.
    EXPECT_EQ(devtest::Trace(vhid::Events()), "O1w C1 O2w O3r");
    EXPECT_EQ(vhid::OpenHandleCount(), 2);
}

TEST_F(SearchReport, NothingMatchingReportsNothing)
{
    vhid::AddInterface("hid#vid_046d&pid_c52b#/dev/hidraw0");
    // Upper-case ids do not match, because the identity is compared letter by letter.
    vhid::AddInterface("hid#VID_1209&PID_0001#/dev/hidraw1");
    std::vector<Refused> refused;

    EXPECT_FALSE(ostrid::FindAndOpenDevice(Collect, &refused));

    EXPECT_TRUE(refused.empty());
    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_EQ(vhid::HandlesOpened(), 0);
}

TEST_F(SearchReport, EveryMatchRefusingLeavesTheConnectionClosed)
{
    vhid::Plug();
    vhid::AddInterface(kSecondTimer);
    vhid::FailOpen(0, hid::Access::Write, hid::OpenProblem::Busy, "Device or resource busy");
    vhid::FailOpen(1, hid::Access::Write, hid::OpenProblem::Other, "Input/output error");
    std::vector<Refused> refused;

    // The result says that a match was found, not that one was opened. A caller has to look at
    // DeviceOpen to learn whether there is a connection.
    EXPECT_TRUE(ostrid::FindAndOpenDevice(Collect, &refused));

    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].reason, "Device or resource busy");
    EXPECT_EQ(refused[1].path, kSecondTimer);
    EXPECT_EQ(refused[1].problem, hid::OpenProblem::Other);
    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_EQ(vhid::OpenHandleCount(), 0);
}

TEST_F(SearchReport, OpeningAnAbsentPathSaysItIsGone)
{
    hid::OpenFailure failure;

    EXPECT_FALSE(ostrid::OpenConnection(kSecondTimer.c_str(), &failure));

    EXPECT_EQ(failure.problem, hid::OpenProblem::Gone);
    EXPECT_FALSE(ostrid::DeviceOpen);
}

TEST_F(SearchReport, TheIdentityMatchesExactlyAndAnywhere)
{
    EXPECT_TRUE(ostrid::CarriesDeviceId("vid_1209&pid_0001"));
    EXPECT_TRUE(ostrid::CarriesDeviceId("\\\\?\\hid#vid_1209&pid_0001&mi_00#7&1"));
    EXPECT_FALSE(ostrid::CarriesDeviceId("hid#VID_1209&PID_0001#"));
    EXPECT_FALSE(ostrid::CarriesDeviceId("hid#vid_1209&pid_0002#"));
}

// The watcher ------------------------------------------------------------------

struct Seen {
    Report report;
    bool open;
};
std::vector<Seen> g_seen;

void Watch(const std::uint8_t *report)
{
    Seen seen{};
    std::copy(report, report + hid::kReportBytes, seen.report.begin());
    // Read after the transfer of this report was attempted, so false on a report that was to be
    // sent means that its write ended the connection.
    seen.open = ostrid::DeviceOpen;
    g_seen.push_back(seen);
}

class TransferWatch : public DeviceTest {
  protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The prologue carries what an earlier test left in the buffer.
        std::fill(std::begin(ostrid::ReportBuffer), std::end(ostrid::ReportBuffer), std::uint8_t{0});
        g_seen.clear();
        // The watcher is a global of the library. TearDown must clear it again, or it would go on
        // recording in later tests of this process.
        ostrid::WatchTransfers = Watch;
    }
    void TearDown() override
    {
        ostrid::WatchTransfers = nullptr;
        DeviceTest::TearDown();
    }
};

TEST_F(TransferWatch, SeesEveryReportAndWhetherTheConnectionSurvivedIt)
{
    ASSERT_EQ(Connect(), 1);
    // Lets the third write fail, which is the last report of Mode_1. The watcher therefore sees
    // three reports, while the virtual device records just the two that arrived.
    vhid::FailWrite(3);

    Mode_1(2000);

    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(Hex(g_seen[0].report), Hex(ReportWith({{0, 1}})));
    // 2000 is 0x07D0, so payload byte 0 is D0 and byte 1 is 07.
    EXPECT_EQ(Hex(g_seen[1].report), Hex(ReportWith({{0, 0xD0}, {1, 0x07}})));
    EXPECT_EQ(Hex(g_seen[2].report), Hex(ReportWith({{33, 1}, {63, 1}})));
    EXPECT_TRUE(g_seen[0].open);
    EXPECT_TRUE(g_seen[1].open);
    EXPECT_FALSE(g_seen[2].open);
    EXPECT_EQ(vhid::Writes().size(), 2u);
}

TEST_F(TransferWatch, SeesTheReportsOfACommandThatSendsNothing)
{
    // No Connect came before, so the connection is closed. The command still frames its three
    // reports and shows them to the watcher, but causes no event on the virtual device.
    Mode_6();

    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(Hex(g_seen[2].report), Hex(ReportWith({{63, 6}})));
    EXPECT_FALSE(g_seen[2].open);
    EXPECT_TRUE(vhid::Events().empty());
}

} // namespace
