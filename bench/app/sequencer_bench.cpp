// The sequencer's editing actions on a full table: each must stay far inside
// one 16 ms frame. Offscreen, against the virtual device with the device open.
#include "BenchMain.h"
#include "OstridProgrammer.h"
#include "Program.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>

#include <benchmark/benchmark.h>

namespace {

// Both windows in mode 10 with 24 steps of varied lengths, device connected.
void OpenFullTable()
{
    vhid::Reset();
    vhid::Plug();
    ostrid::CreateForms();
    ostrid::Form1->Button1Click();
    ostrid::Form1->RadioButtons[9]->setChecked(true);
    ostrid::TForm2 &form = *ostrid::Form2;
    for (int step = 1; step <= 24; ++step) {
        form.Edit3->setText(QString::number(step % 7));
        form.Edit4->setText(QString::number(step * 37 % 1000));
        form.Button1Click();
    }
}

void CloseTable()
{
    ostrid::DestroyForms();
    CloseDevice();
    QCoreApplication::processEvents();
}

void Report(benchmark::State &state, int errorsBefore)
{
    if (ostrid::bench::ErrorBoxesShown() != errorsBefore)
        state.SkipWithError("an error box came up");
    if (ostrid::Form2 == nullptr || ostrid::Form2->RowCount() < 25)
        state.SkipWithError("the table was not full");
}

// Insert before step 12 of 23, then delete it again: the table is back to 23
// steps for the next round, and each half is timed on its own.
void BM_InsertIntoFullTable(benchmark::State &state)
{
    const int before = ostrid::bench::ErrorBoxesShown();
    OpenFullTable();
    ostrid::TForm2 &form = *ostrid::Form2;
    form.SelectRow(24);
    form.Button4Click(); // 23 steps, so an insert is possible
    for (auto _ : state) {
        form.SelectRow(12);
        form.Button1Click();
        state.PauseTiming();
        form.SelectRow(12);
        form.Button4Click();
        state.ResumeTiming();
    }
    form.Button1Click();
    Report(state, before);
    CloseTable();
}
BENCHMARK(BM_InsertIntoFullTable)->Unit(benchmark::kMicrosecond);

void BM_DeleteFromFullTable(benchmark::State &state)
{
    const int before = ostrid::bench::ErrorBoxesShown();
    OpenFullTable();
    ostrid::TForm2 &form = *ostrid::Form2;
    for (auto _ : state) {
        form.SelectRow(12);
        form.Button4Click();
        state.PauseTiming();
        form.SelectRow(12);
        form.Button1Click();
        state.ResumeTiming();
    }
    Report(state, before);
    CloseTable();
}
BENCHMARK(BM_DeleteFromFullTable)->Unit(benchmark::kMicrosecond);

void BM_RedrawFullTable(benchmark::State &state)
{
    const int before = ostrid::bench::ErrorBoxesShown();
    OpenFullTable();
    for (auto _ : state)
        ostrid::Form2->draw();
    Report(state, before);
    CloseTable();
}
BENCHMARK(BM_RedrawFullTable)->Unit(benchmark::kMicrosecond);

// The sequencer's Send: arrays, listing and Mode_10 to the virtual device.
void BM_SendFullTable(benchmark::State &state)
{
    const int before = ostrid::bench::ErrorBoxesShown();
    OpenFullTable();
    for (auto _ : state)
        ostrid::Form2->Button3Click();
    Report(state, before);
    CloseTable();
}
BENCHMARK(BM_SendFullTable)->Unit(benchmark::kMicrosecond);

} // namespace
