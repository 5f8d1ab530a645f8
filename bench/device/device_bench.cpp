// Time per command inside the library, against the virtual device, whose
// recording is fixed-size and allocation-free, so the figures are the
// library's own framing and channel work plus a few stores per report.
#include "OstridProgrammer.h"
#include "ReportChannel.h"
#include "VirtualHid.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

std::uint8_t gDurations[256];
std::uint8_t gStates[64];
std::uint8_t gImage[128];

// One open connection per benchmark; a command that closed it would make the
// rest of the run measure nothing, so that is reported as an error.
template <typename Command> void RunCommand(benchmark::State &state, Command command)
{
    vhid::Reset();
    vhid::Plug();
    if (OpenDevice() != 1) {
        state.SkipWithError("device not opened");
        return;
    }
    for (auto _ : state) {
        command();
        benchmark::DoNotOptimize(gImage);
        benchmark::ClobberMemory();
    }
    if (!ostrid::DeviceOpen)
        state.SkipWithError("connection closed during the run");
    CloseDevice();
}

void BM_Mode_1(benchmark::State &s)
{
    RunCommand(s, [] { Mode_1(2000); });
}
void BM_Mode_2(benchmark::State &s)
{
    RunCommand(s, [] { Mode_2(2000); });
}
void BM_Mode_3(benchmark::State &s)
{
    RunCommand(s, [] { Mode_3(3600000, 100); });
}
void BM_Mode_4(benchmark::State &s)
{
    RunCommand(s, [] { Mode_4(2000, 500); });
}
void BM_Mode_5(benchmark::State &s)
{
    RunCommand(s, [] { Mode_5(2000, 500); });
}
void BM_Mode_6(benchmark::State &s)
{
    RunCommand(s, [] { Mode_6(); });
}
void BM_Mode_7(benchmark::State &s)
{
    RunCommand(s, [] { Mode_7(2000); });
}
void BM_Mode_8(benchmark::State &s)
{
    RunCommand(s, [] { Mode_8(2000); });
}
void BM_Mode_9(benchmark::State &s)
{
    RunCommand(s, [] { Mode_9(2000); });
}
void BM_Mode_10(benchmark::State &s)
{
    for (int i = 0; i < 96; ++i)
        gDurations[i] = static_cast<std::uint8_t>(i + 1);
    for (int i = 0; i < 24; ++i)
        gStates[i] = static_cast<std::uint8_t>(i & 1);
    RunCommand(s, [] { Mode_10(gDurations, gStates, 1, 0, 0); });
}
void BM_RelayOnOff(benchmark::State &s)
{
    RunCommand(s, [] { RelayOnOff(1); });
}
void BM_Read128(benchmark::State &s)
{
    RunCommand(s, [] { Read128(gImage); });
}

BENCHMARK(BM_Mode_1);
BENCHMARK(BM_Mode_2);
BENCHMARK(BM_Mode_3);
BENCHMARK(BM_Mode_4);
BENCHMARK(BM_Mode_5);
BENCHMARK(BM_Mode_6);
BENCHMARK(BM_Mode_7);
BENCHMARK(BM_Mode_8);
BENCHMARK(BM_Mode_9);
BENCHMARK(BM_Mode_10);
BENCHMARK(BM_RelayOnOff);
BENCHMARK(BM_Read128);

} // namespace

BENCHMARK_MAIN();
