// Costs of the main window on the offscreen platform, against the virtual
// device:
//  - start-up to the first shown main window (both forms created, the main
//    window shown, its events processed), beside an empty window created and
//    shown the same way, so the difference is what the program adds; the
//    main window without the sequencer shows how that splits;
//  - Send per mode with the device closed, where the library call returns at
//    once, beside that library call alone: the difference is Send's own work
//    (reading and converting eight fields, the floors, the dispatch). The
//    library call against an open virtual device is measured as well.
#include "ErrorReport.h"
#include "OstridProgrammer.h"
#include "Program.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"

#include <QApplication>
#include <QRadioButton>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

int gErrorBoxes = 0;

void FlushEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_StartupMainWindow(benchmark::State &state)
{
    const int before = gErrorBoxes;
    for (auto _ : state) {
        ostrid::CreateForms();
        ostrid::Form1->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        ostrid::DestroyForms();
        FlushEvents();
        state.ResumeTiming();
    }
    if (gErrorBoxes != before)
        state.SkipWithError("an error box came up during start-up");
}
BENCHMARK(BM_StartupMainWindow)->Unit(benchmark::kMicrosecond);

// The main window alone, without the sequencer window: where start-up goes.
void BM_StartupMainWindowOnly(benchmark::State &state)
{
    const int before = gErrorBoxes;
    for (auto _ : state) {
        auto *window = new ostrid::TForm1;
        window->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        delete window;
        FlushEvents();
        state.ResumeTiming();
    }
    if (gErrorBoxes != before)
        state.SkipWithError("an error box came up during start-up");
}
BENCHMARK(BM_StartupMainWindowOnly)->Unit(benchmark::kMicrosecond);

void BM_StartupEmptyWindow(benchmark::State &state)
{
    for (auto _ : state) {
        auto *window = new QWidget;
        window->setWindowTitle(QStringLiteral("Ostrid USB Controlled Timer v1.01"));
        window->setGeometry(10, 22, 570, 479);
        window->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        delete window;
        FlushEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupEmptyWindow)->Unit(benchmark::kMicrosecond);

// The windows in the given mode, chosen through its button as the user would.
bool OpenInMode(int mode)
{
    ostrid::CreateForms();
    ostrid::Form1->RadioButtons[static_cast<std::size_t>(mode - 1)]->setChecked(true);
    return ostrid::TimerMode == mode;
}

void CloseForms()
{
    ostrid::DestroyForms();
    FlushEvents();
}

// The library call Send makes for a mode, with Send's initial durations.
void LibraryCall(int mode)
{
    constexpr std::uint32_t t1 = 2000;
    constexpr std::uint32_t t2 = 1000;
    switch (mode) {
    case 1:
        Mode_1(t1);
        break;
    case 2:
        Mode_2(t1);
        break;
    case 3:
        Mode_3(t1, t2);
        break;
    case 4:
        Mode_4(t1, t2);
        break;
    case 5:
        Mode_5(t1, t2);
        break;
    case 6:
        Mode_6();
        break;
    case 7:
        Mode_7(t1);
        break;
    case 8:
        Mode_8(t1);
        break;
    case 9:
        Mode_9(t1);
        break;
    case 10:
        Mode_10(ostrid::SequenceDurations.data(), ostrid::SequenceStates.data(),
                static_cast<std::uint8_t>(ostrid::RepeatOption),
                static_cast<std::uint8_t>(ostrid::SustainOption),
                static_cast<std::uint8_t>(ostrid::AutoStartOption));
        break;
    default:
        break;
    }
}

bool Connect()
{
    vhid::Reset();
    vhid::Plug();
    return OpenDevice() == 1;
}

void Disconnect()
{
    CloseDevice();
    vhid::Reset();
}

// Send with no device open: the library composes its reports and returns.
void BM_SendClosed(benchmark::State &state)
{
    const int mode = static_cast<int>(state.range(0));
    Disconnect();
    if (!OpenInMode(mode)) {
        state.SkipWithError("mode not chosen");
        CloseForms();
        return;
    }
    const int before = gErrorBoxes;
    for (auto _ : state)
        ostrid::Form1->Send();
    if (gErrorBoxes != before || !vhid::Writes().empty())
        state.SkipWithError("Send failed or reached the device");
    CloseForms();
}
BENCHMARK(BM_SendClosed)->DenseRange(1, 10)->ArgName("mode");

// The library call alone, no device open: the part of BM_SendClosed that is
// not Send's own.
void BM_LibraryCallClosed(benchmark::State &state)
{
    const int mode = static_cast<int>(state.range(0));
    Disconnect();
    for (auto _ : state) {
        LibraryCall(mode);
        benchmark::ClobberMemory();
    }
    if (!vhid::Writes().empty())
        state.SkipWithError("the call reached the device");
}
BENCHMARK(BM_LibraryCallClosed)->DenseRange(1, 10)->ArgName("mode");

// The library call with the virtual device open: three reports written.
void BM_LibraryCallConnected(benchmark::State &state)
{
    const int mode = static_cast<int>(state.range(0));
    if (!Connect()) {
        state.SkipWithError("device not opened");
        return;
    }
    for (auto _ : state) {
        LibraryCall(mode);
        benchmark::ClobberMemory();
    }
    if (vhid::HandlesOpened() != 2 || vhid::Writes().empty())
        state.SkipWithError("the connection was lost during the run");
    Disconnect();
}
BENCHMARK(BM_LibraryCallConnected)->DenseRange(1, 10)->ArgName("mode");

// Send as the user's click runs it, with the virtual device open.
void BM_SendConnected(benchmark::State &state)
{
    const int mode = static_cast<int>(state.range(0));
    if (!Connect() || !OpenInMode(mode)) {
        state.SkipWithError("set-up failed");
        CloseForms();
        Disconnect();
        return;
    }
    const int before = gErrorBoxes;
    for (auto _ : state)
        ostrid::Form1->Send();
    if (gErrorBoxes != before || vhid::Writes().empty())
        state.SkipWithError("Send failed or did not reach the device");
    CloseForms();
    Disconnect();
}
BENCHMARK(BM_SendConnected)->DenseRange(1, 10)->ArgName("mode");

} // namespace

int main(int argc, char **argv)
{
    // Figures without a display server's round trips, comparable across runs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ostrid::SetErrorPresenter([](const ostrid::ErrorBox &) { ++gErrorBoxes; });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ostrid::SetErrorPresenter({});
    return 0;
}
