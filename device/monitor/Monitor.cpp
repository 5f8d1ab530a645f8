// The monitor of ostrid.h: the timers present when it opens are known; on
// each change the platform's watch reports, the timers are listed anew and
// compared with the known ones by serial, port and path, and every
// departure and arrival is queued as an event.
#include "ostrid.h"

#include "ThreadError.h"
#include "TimerList.h"
#include "Watch.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

namespace ostrid::monitor {

namespace {

struct Seen {
    std::string serial, port, path;

    bool operator==(const Seen &other) const = default;
};

struct Event {
    int kind;
    Seen timer;
};

// The timers present by their names; the path is the system's name of the
// timer's first interface, as ostrid_list gives it.
std::vector<Seen> Present()
{
    const std::vector<InterfaceEntry> entries = DescribeTimerInterfaces();
    std::vector<Seen> present;
    for (const Timer &timer : TimersAmong(entries))
        present.push_back({timer.serial.value_or(""), timer.port.value_or(""),
                           hid::SystemPathOf(timer.paths.front().c_str())});
    return present;
}

} // namespace

} // namespace ostrid::monitor

struct ostrid_monitor {
    std::unique_ptr<ostrid::monitor::Watch> watch;
    std::vector<ostrid::monitor::Seen> known;
    std::deque<ostrid::monitor::Event> queued;
    ostrid::monitor::Event current{}; // what the last ostrid_monitor_next handed out
};

namespace ostrid::monitor {

namespace {

// Departures first, then arrivals, each in the listing's order.
void Relist(ostrid_monitor &monitor)
{
    std::vector<Seen> present = Present();
    for (const Seen &timer : monitor.known)
        if (std::find(present.begin(), present.end(), timer) == present.end())
            monitor.queued.push_back({OSTRID_LEFT, timer});
    for (const Seen &timer : present)
        if (std::find(monitor.known.begin(), monitor.known.end(), timer) == monitor.known.end())
            monitor.queued.push_back({OSTRID_ARRIVED, timer});
    monitor.known = std::move(present);
    monitor.watch->Listed();
}

int Next(ostrid_monitor &monitor, ostrid_timer_event &event, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (!monitor.queued.empty()) {
            monitor.current = std::move(monitor.queued.front());
            monitor.queued.pop_front();
            event.kind = monitor.current.kind;
            event.serial = monitor.current.timer.serial.c_str();
            event.port = monitor.current.timer.port.c_str();
            event.path = monitor.current.timer.path.c_str();
            return OSTRID_OK;
        }
        int left = -1;
        if (timeoutMs >= 0) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            left = static_cast<int>(std::max<decltype(remaining)>(remaining, 0));
        }
        switch (monitor.watch->Wait(left)) {
        case Watch::Woke::Relist:
            Relist(monitor);
            break;
        case Watch::Woke::Nothing:
            return OSTRID_TIMEOUT;
        case Watch::Woke::Failed:
            return ThreadFailure(OSTRID_OPEN_FAILED,
                                 "the monitor's wait for changes failed: " + monitor.watch->Error());
        }
    }
}

// Catches what the listing raises: nothing crosses into the caller's C.
template <typename Body> int Guarded(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return ThreadFailure(OSTRID_NO_MEMORY, "the system had no memory for the monitor");
    } catch (const std::exception &error) {
        return ThreadFailure(OSTRID_OPEN_FAILED, std::string("the monitor failed: ") + error.what());
    } catch (...) {
        return ThreadFailure(OSTRID_OPEN_FAILED, "the monitor failed");
    }
}

} // namespace

} // namespace ostrid::monitor

using ostrid::ClearThreadError;
using ostrid::ThreadFailure;
using ostrid::monitor::Guarded;

extern "C" {

OSTRID_EXPORT int ostrid_monitor_open(ostrid_monitor **monitor)
{
    if (monitor == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, "ostrid_monitor_open: no place for the monitor (NULL)");
    *monitor = nullptr;
    return Guarded([&] {
        auto opened = std::make_unique<ostrid_monitor>();
        std::string error;
        // Watching before the first listing: a change in between is seen.
        opened->watch = ostrid::monitor::OpenWatch(error);
        if (!opened->watch)
            return ThreadFailure(OSTRID_OPEN_FAILED, "the monitor could not watch the devices: " + error);
        opened->known = ostrid::monitor::Present();
        *monitor = opened.release();
        ClearThreadError();
        return OSTRID_OK;
    });
}

OSTRID_EXPORT void ostrid_monitor_close(ostrid_monitor *monitor) { delete monitor; }

OSTRID_EXPORT intptr_t ostrid_monitor_handle(const ostrid_monitor *monitor)
{
    return monitor != nullptr ? monitor->watch->Handle() : -1;
}

OSTRID_EXPORT int ostrid_monitor_next(ostrid_monitor *monitor, ostrid_timer_event *event, int timeout_ms)
{
    if (monitor == nullptr || event == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT,
                             "ostrid_monitor_next: no monitor or no place for the event (NULL)");
    return Guarded([&] {
        const int status = ostrid::monitor::Next(*monitor, *event, timeout_ms);
        if (status == OSTRID_OK || status == OSTRID_TIMEOUT)
            ClearThreadError();
        return status;
    });
}

} // extern "C"
