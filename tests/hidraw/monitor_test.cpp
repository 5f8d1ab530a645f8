// The monitor of ostrid.h in the shipped library over the real hidapi,
// against the emulated timer: unplugged and plugged back on command
// (EmulatedDevice::Unplug, Replug), beside a second timer that stays, and
// changes under /dev that are no timer's.
#include "EmulatedDevice.h"
#include "Interfaces.h"
#include "ostrid.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace {

using emuhid::EmulatedDevice;
using emuhid::Scenario;

// Long enough for any run, sanitizers included: an event that is due comes
// well within it, and a test only waits this long when it fails.
constexpr int kEventWaitMs = 20000;
// How long a test looks for an event that must not come.
constexpr int kQuietMs = 500;

struct MonitorDeleter {
    void operator()(ostrid_monitor *monitor) const { ostrid_monitor_close(monitor); }
};
using Monitor = std::unique_ptr<ostrid_monitor, MonitorDeleter>;

Monitor OpenMonitor()
{
    ostrid_monitor *monitor = nullptr;
    EXPECT_EQ(ostrid_monitor_open(&monitor), OSTRID_OK) << ostrid_last_error(nullptr);
    return Monitor(monitor);
}

// An event with its texts copied out, as they live only until the next call.
struct Seen {
    int status = -1;
    int kind = 0;
    std::string serial, port, path;
};

std::ostream &operator<<(std::ostream &out, const Seen &seen)
{
    return out << "status " << seen.status << " kind " << seen.kind << " serial '" << seen.serial
               << "' port '" << seen.port << "' path '" << seen.path << "'";
}

Seen Next(ostrid_monitor *monitor, int timeoutMs)
{
    ostrid_timer_event event{};
    Seen seen;
    seen.status = ostrid_monitor_next(monitor, &event, timeoutMs);
    if (seen.status == OSTRID_OK) {
        seen.kind = event.kind;
        seen.serial = event.serial;
        seen.port = event.port;
        seen.path = event.path;
    }
    return seen;
}

// Whether the monitor's descriptor is readable now (or within waitMs).
bool Readable(const ostrid_monitor *monitor, int waitMs = 0)
{
    pollfd fd{static_cast<int>(ostrid_monitor_handle(monitor)), POLLIN, 0};
    return poll(&fd, 1, waitMs) > 0 && (fd.revents & POLLIN) != 0;
}

void ExpectTimer(const Seen &seen, int kind, const emuhid::Interface &timer)
{
    EXPECT_EQ(seen.status, OSTRID_OK) << seen;
    EXPECT_EQ(seen.kind, kind) << seen;
    EXPECT_EQ(seen.serial, timer.serial) << seen;
    EXPECT_EQ(seen.port, timer.port) << seen;
    EXPECT_EQ(seen.path, emuhid::NodePath(timer)) << seen;
}

class HidrawMonitor : public ::testing::Test {
  protected:
    void Start(const Scenario &scenario = {})
    {
        device_ = std::make_unique<EmulatedDevice>(scenario);
        ASSERT_EQ(device_->StartError(), "");
    }
    EmulatedDevice &Device() { return *device_; }

    void TearDown() override
    {
        if (device_) {
            EXPECT_EQ(device_->Stop(), 0) << "the emulator found something wrong";
        }
    }

  private:
    std::unique_ptr<EmulatedDevice> device_;
};

// The timer present at the start is known: no event for it, and nothing
// wakes the descriptor while nothing changes.
TEST_F(HidrawMonitor, KnowsTheTimersPresentAndStaysIdle)
{
    Start();
    const Monitor monitor = OpenMonitor();
    ASSERT_TRUE(monitor);
    EXPECT_GE(ostrid_monitor_handle(monitor.get()), 0);
    EXPECT_FALSE(Readable(monitor.get()));
    EXPECT_EQ(Next(monitor.get(), 0).status, OSTRID_TIMEOUT);
    EXPECT_EQ(Next(monitor.get(), kQuietMs).status, OSTRID_TIMEOUT);
    EXPECT_FALSE(Readable(monitor.get()));
}

// An unplug is the timer leaving, with the names it had; a connection open
// across it fails its next command; the replug is the timer arriving with
// the same serial and port, and it opens again.
TEST_F(HidrawMonitor, SeesTheTimerLeaveAndComeBack)
{
    Start();
    const Monitor monitor = OpenMonitor();
    ASSERT_TRUE(monitor);
    ostrid_timer *timer = nullptr;
    ASSERT_EQ(ostrid_open(nullptr, nullptr, nullptr, &timer), OSTRID_OK) << ostrid_last_error(nullptr);

    ASSERT_TRUE(Device().Unplug());
    EXPECT_TRUE(Readable(monitor.get(), kEventWaitMs));
    ExpectTimer(Next(monitor.get(), kEventWaitMs), OSTRID_LEFT, emuhid::kTimer);
    EXPECT_EQ(Next(monitor.get(), 0).status, OSTRID_TIMEOUT);
    const int status = ostrid_relay(timer, 1);
    EXPECT_TRUE(status == OSTRID_DISCONNECTED || status == OSTRID_NOT_CONNECTED)
        << ostrid_status_text(status);
    ostrid_close(timer);
    timer = nullptr;
    EXPECT_EQ(ostrid_open(nullptr, nullptr, nullptr, &timer), OSTRID_NOT_FOUND);

    ASSERT_TRUE(Device().Replug());
    ExpectTimer(Next(monitor.get(), kEventWaitMs), OSTRID_ARRIVED, emuhid::kTimer);
    // One event for the replug, however many changes it made under /dev.
    EXPECT_EQ(Next(monitor.get(), kQuietMs).status, OSTRID_TIMEOUT);

    // Opened by the names the event gave.
    const std::size_t mark = Device().Records().size();
    ASSERT_EQ(ostrid_open(emuhid::kTimer.serial, emuhid::kTimer.port, nullptr, &timer), OSTRID_OK)
        << ostrid_last_error(nullptr);
    EXPECT_EQ(ostrid_relay(timer, 1), OSTRID_OK) << ostrid_last_error(timer);
    EXPECT_EQ(Device().Writes(mark).size(), 1u);
    ostrid_close(timer);

    // And again: a second unplug of the replugged timer is seen as well.
    ASSERT_TRUE(Device().Unplug());
    ExpectTimer(Next(monitor.get(), kEventWaitMs), OSTRID_LEFT, emuhid::kTimer);
}

// Beside a second timer that stays: only the first one's comings and goings,
// the first arriving while the second is present.
TEST_F(HidrawMonitor, SeesATimerArriveBesideAnother)
{
    Scenario scenario;
    scenario.secondTimer = emuhid::kSecondTimer.serial;
    Start(scenario);
    ASSERT_TRUE(Device().Unplug());
    const Monitor monitor = OpenMonitor();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(Next(monitor.get(), kQuietMs).status, OSTRID_TIMEOUT);

    ASSERT_TRUE(Device().Replug());
    ExpectTimer(Next(monitor.get(), kEventWaitMs), OSTRID_ARRIVED, emuhid::kTimer);
    EXPECT_EQ(Next(monitor.get(), kQuietMs).status, OSTRID_TIMEOUT);

    ASSERT_TRUE(Device().Unplug());
    ExpectTimer(Next(monitor.get(), kEventWaitMs), OSTRID_LEFT, emuhid::kTimer);
    EXPECT_EQ(Next(monitor.get(), kQuietMs).status, OSTRID_TIMEOUT);
}

// A node that appears before the kernel has described it in sysfs is looked
// at again: the timer arrives once its description is complete.
TEST_F(HidrawMonitor, SeesATimerWhoseSysfsComesAfterItsNode)
{
    Scenario scenario;
    scenario.replugSysfsDelayMs = 200;
    Start(scenario);
    ASSERT_TRUE(Device().Unplug());
    const Monitor monitor = OpenMonitor();
    ASSERT_TRUE(monitor);
    // Waiting while the node comes: the first listing finds it undescribed.
    ASSERT_TRUE(Device().Replug(false));
    ExpectTimer(Next(monitor.get(), kEventWaitMs), OSTRID_ARRIVED, emuhid::kTimer);
    EXPECT_EQ(Next(monitor.get(), kQuietMs).status, OSTRID_TIMEOUT);
}

// Two monitors are independent: each sees the change, and taking it from one
// leaves it queued in the other.
TEST_F(HidrawMonitor, TwoMonitorsSeeTheSameChange)
{
    Start();
    const Monitor first = OpenMonitor();
    const Monitor second = OpenMonitor();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(Device().Unplug());
    ExpectTimer(Next(first.get(), kEventWaitMs), OSTRID_LEFT, emuhid::kTimer);
    ExpectTimer(Next(second.get(), kEventWaitMs), OSTRID_LEFT, emuhid::kTimer);
}

// Changes under /dev that are no timer's wake the descriptor, and give no
// event: a node's attributes changing (as udev's permissions after the node
// appears) and a hidraw node that is no HID device's at all.
TEST_F(HidrawMonitor, ChangesThatAreNoTimersGiveNoEvent)
{
    Start();
    ASSERT_TRUE(Device().Unplug());
    ASSERT_TRUE(Device().Replug());
    const Monitor monitor = OpenMonitor();
    ASSERT_TRUE(monitor);

    // The replugged node is a link to its mount: its own times change.
    const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ASSERT_EQ(utimensat(AT_FDCWD, emuhid::NodePath(emuhid::kTimer).c_str(), now, AT_SYMLINK_NOFOLLOW), 0)
        << std::strerror(errno);
    EXPECT_TRUE(Readable(monitor.get(), kEventWaitMs));
    EXPECT_EQ(Next(monitor.get(), kQuietMs).status, OSTRID_TIMEOUT);

    const int stray = open("/dev/hidraw7", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(stray, 0) << std::strerror(errno);
    close(stray);
    EXPECT_TRUE(Readable(monitor.get(), kEventWaitMs));
    EXPECT_EQ(Next(monitor.get(), kQuietMs).status, OSTRID_TIMEOUT);
    unlink("/dev/hidraw7");

    // The timer itself is still known: its unplug is seen.
    ASSERT_TRUE(Device().Unplug());
    ExpectTimer(Next(monitor.get(), kEventWaitMs), OSTRID_LEFT, emuhid::kTimer);
}

TEST(Monitor, RefusesNullArguments)
{
    EXPECT_EQ(ostrid_monitor_open(nullptr), OSTRID_INVALID_ARGUMENT);
    EXPECT_NE(std::string(ostrid_last_error(nullptr)), "");
    ostrid_timer_event event{};
    EXPECT_EQ(ostrid_monitor_next(nullptr, &event, 0), OSTRID_INVALID_ARGUMENT);
    EXPECT_EQ(ostrid_monitor_handle(nullptr), -1);
    ostrid_monitor_close(nullptr);
}

} // namespace
