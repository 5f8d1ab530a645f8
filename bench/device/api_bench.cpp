// ostrid.h over the virtual device: what connecting to the one timer present
// costs (enumerations and time), against the window's old way of listing the
// timers and then letting OpenDevice search again; and the library's own time
// per command beside the transfers, which the seam-only benchmarks measure
// alone (the same lock and reports straight through the virtual device).
// Every benchmark counts the heap allocations it made per iteration.
#include "HidPort.h"
#include "OstridProgrammer.h"
#include "TimerList.h"
#include "VirtualHid.h"
#include "ostrid.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations{0};
} // namespace

// The whole family replaced, each through malloc, each counted.
namespace {
void *Allocate(std::size_t size)
{
    ++gAllocations;
    if (void *block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    ++gAllocations;
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    ++gAllocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }

namespace {

namespace hid = ostrid::hid;

// The virtual bus has room for a few hundred handles: it is set up anew
// outside the timing before it runs out.
void FreshBusWhenFull(benchmark::State &state, long &enumerations)
{
    if (vhid::HandlesOpened() < 200 && vhid::LocksOpened() < 200)
        return;
    state.PauseTiming();
    enumerations += vhid::Enumerations();
    vhid::Reset();
    vhid::Plug();
    state.ResumeTiming();
}

void Report(benchmark::State &state, long enumerations, long allocations)
{
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["enumerations"] = static_cast<double>(enumerations + vhid::Enumerations()) / iterations;
    state.counters["allocations"] = static_cast<double>(allocations) / iterations;
}

void BM_ConnectOpen(benchmark::State &state)
{
    vhid::Reset();
    vhid::Plug();
    long enumerations = 0;
    const long before = gAllocations;
    for (auto _ : state) {
        FreshBusWhenFull(state, enumerations);
        ostrid_timer *timer = nullptr;
        if (ostrid_open(nullptr, nullptr, nullptr, &timer) != OSTRID_OK) {
            state.SkipWithError(ostrid_last_error(nullptr));
            break;
        }
        ostrid_close(timer);
    }
    Report(state, enumerations, gAllocations - before);
}
BENCHMARK(BM_ConnectOpen);

// The window's way before the handle-based interface: the timers listed for
// its chooser, then OpenDevice's own search.
void BM_ConnectListThenOpenDevice(benchmark::State &state)
{
    vhid::Reset();
    vhid::Plug();
    long enumerations = 0;
    const long before = gAllocations;
    for (auto _ : state) {
        FreshBusWhenFull(state, enumerations);
        benchmark::DoNotOptimize(ostrid::PresentTimers(true));
        if (OpenDevice() != 1) {
            state.SkipWithError("device not opened");
            break;
        }
        CloseDevice();
    }
    Report(state, enumerations, gAllocations - before);
}
BENCHMARK(BM_ConnectListThenOpenDevice);

const ostrid_step kSteps[24] = {{1, 1000}, {0, 2000}, {1, 3000}};
std::uint8_t gMemory[128];

template <typename Command> void RunApi(benchmark::State &state, Command command)
{
    vhid::Reset();
    vhid::Plug();
    ostrid_timer *timer = nullptr;
    if (ostrid_open(nullptr, nullptr, nullptr, &timer) != OSTRID_OK) {
        state.SkipWithError(ostrid_last_error(nullptr));
        return;
    }
    const long before = gAllocations;
    for (auto _ : state) {
        if (command(timer) != OSTRID_OK) {
            state.SkipWithError(ostrid_last_error(timer));
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] =
        static_cast<double>(gAllocations - before) / static_cast<double>(state.iterations());
    ostrid_close(timer);
}

void BM_ApiMode(benchmark::State &s)
{
    RunApi(s, [](ostrid_timer *t) { return ostrid_mode(t, 3, 3600000, 100); });
}
void BM_ApiSequence(benchmark::State &s)
{
    RunApi(s, [](ostrid_timer *t) { return ostrid_sequence(t, kSteps, 24, OSTRID_REPEAT); });
}
void BM_ApiRelay(benchmark::State &s)
{
    RunApi(s, [](ostrid_timer *t) { return ostrid_relay(t, 1); });
}
void BM_ApiRead(benchmark::State &s)
{
    RunApi(s, [](ostrid_timer *t) { return ostrid_read(t, gMemory); });
}
BENCHMARK(BM_ApiMode);
BENCHMARK(BM_ApiSequence);
BENCHMARK(BM_ApiRelay);
BENCHMARK(BM_ApiRead);

// The same lock and transfers straight through the virtual device, with no
// library around them: what the figures above include of the virtual device.
template <typename Transfers> void RunSeam(benchmark::State &state, Transfers transfers)
{
    vhid::Reset();
    vhid::Plug();
    const std::string path = vhid::DevicePath();
    const hid::Handle writer = hid::OpenInterface(path.c_str(), hid::Access::Write);
    const hid::Handle reader = hid::OpenInterface(path.c_str(), hid::Access::Read);
    hid::InterfaceLock *lock = hid::OpenLock(path.c_str(), writer);
    std::uint8_t report[65] = {};
    for (auto _ : state) {
        hid::TakeLock(lock, 3000);
        transfers(writer, reader, report);
        hid::ReleaseLock(lock);
        benchmark::ClobberMemory();
    }
    hid::CloseLock(lock);
    hid::CloseInterface(reader);
    hid::CloseInterface(writer);
}

void BM_SeamProgram(benchmark::State &s)
{
    RunSeam(s, [](hid::Handle w, hid::Handle, std::uint8_t *report) {
        for (int i = 0; i < 3; ++i)
            hid::WriteReport(w, report);
    });
}
void BM_SeamRelay(benchmark::State &s)
{
    RunSeam(s, [](hid::Handle w, hid::Handle, std::uint8_t *report) { hid::WriteReport(w, report); });
}
void BM_SeamRead(benchmark::State &s)
{
    RunSeam(s, [](hid::Handle w, hid::Handle r, std::uint8_t *report) {
        for (const std::uint8_t command : {2, 3}) {
            std::uint8_t stale[65];
            hid::ReadReport(r, stale, 0);
            report[1] = command;
            hid::WriteReport(w, report);
            hid::ReadReport(r, stale, 1000);
        }
    });
}
BENCHMARK(BM_SeamProgram);
BENCHMARK(BM_SeamRelay);
BENCHMARK(BM_SeamRead);

} // namespace

BENCHMARK_MAIN();
