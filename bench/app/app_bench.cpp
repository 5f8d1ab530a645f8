// Costs of the main window on the offscreen platform, against the virtual
// device:
//  - start-up to the first shown main window (both forms created, the main
//    window shown, its events processed), beside an empty window created and
//    shown the same way, so the difference is what the program adds; the
//    main window without the sequencer shows how that splits;
//  - Send per mode without a connection, which reads and converts eight
//    fields and floors them and sends nothing, beside the library call on no
//    connection, refused at once: together Send's own work. The library call
//    and Send against an open virtual device are measured as well.
#include "BenchMain.h"
#include "Program.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "ostrid.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void FlushEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_StartupMainWindow(benchmark::State &state)
{
    const int before = ostrid::bench::ErrorBoxesShown();
    for (auto _ : state) {
        ostrid::CreateForms();
        ostrid::Form1->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        ostrid::DestroyForms();
        FlushEvents();
        state.ResumeTiming();
    }
    if (ostrid::bench::ErrorBoxesShown() != before)
        state.SkipWithError("an error box came up during start-up");
}
BENCHMARK(BM_StartupMainWindow)->Unit(benchmark::kMicrosecond);

// The main window alone, without the sequencer window: where start-up goes.
void BM_StartupMainWindowOnly(benchmark::State &state)
{
    const int before = ostrid::bench::ErrorBoxesShown();
    for (auto _ : state) {
        auto *window = new ostrid::TForm1;
        window->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        delete window;
        FlushEvents();
        state.ResumeTiming();
    }
    if (ostrid::bench::ErrorBoxesShown() != before)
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

// The library calls' own connection, apart from the window's.
ostrid_timer *Timer = nullptr;

// The library call Send makes for a mode, with Send's initial durations.
void LibraryCall(int mode) { ostrid::SendCommand(Timer, ostrid::CommandOf(mode, 2000, 1000)); }

bool Connect()
{
    vhid::Reset();
    vhid::Plug();
    return ostrid_open(nullptr, nullptr, nullptr, &Timer) == OSTRID_OK;
}

void Disconnect()
{
    ostrid_close(Timer);
    Timer = nullptr;
    vhid::Reset();
}

// Send with no connection: the fields are converted and floored, and nothing
// is sent.
void BM_SendClosed(benchmark::State &state)
{
    const int mode = static_cast<int>(state.range(0));
    Disconnect();
    if (!OpenInMode(mode)) {
        state.SkipWithError("mode not chosen");
        CloseForms();
        return;
    }
    const int before = ostrid::bench::ErrorBoxesShown();
    for (auto _ : state)
        ostrid::Form1->Send();
    if (ostrid::bench::ErrorBoxesShown() != before || !vhid::Writes().empty())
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
    vhid::Reset();
    vhid::Plug();
    if (!OpenInMode(mode) || (ostrid::Form1->Button1Click(), ostrid::Form1->Connection() == nullptr)) {
        state.SkipWithError("set-up failed");
        CloseForms();
        Disconnect();
        return;
    }
    const int before = ostrid::bench::ErrorBoxesShown();
    for (auto _ : state)
        ostrid::Form1->Send();
    if (ostrid::bench::ErrorBoxesShown() != before || vhid::Writes().empty())
        state.SkipWithError("Send failed or did not reach the device");
    CloseForms();
    Disconnect();
}
BENCHMARK(BM_SendConnected)->DenseRange(1, 10)->ArgName("mode");

} // namespace
