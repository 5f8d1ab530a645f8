// The sequencer's editing actions on a full table: each must stay far inside
// one 16 ms frame. Offscreen, against the virtual device with the device open.
#include "BenchMain.h"
#include "OstridProgrammer.h"
#include "Program.h"
#include "SequenceFormat.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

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

// The largest file the reader accepts: every line it reads holds the most
// bytes a line may, and still opens, draws and sends (numbers padded with
// leading blanks, long labels, headers and state texts).
class LargestFile {
  public:
    LargestFile()
    {
        const auto padded = [](const std::string &text) {
            return std::string(ostrid::core::kMaxLineBytes - text.size(), ' ') + text;
        };
        const std::string longText(ostrid::core::kMaxLineBytes, 'x');
        std::string bytes;
        const auto line = [&bytes](const std::string &text) { bytes += text + "\r\n"; };
        line(padded("0"));
        line(padded("1"));
        line(padded("0"));
        line(padded(std::to_string(ostrid::core::kMaxTableRows)));
        for (int row = 0; row < ostrid::core::kMaxTableRows; ++row) {
            const bool step = row > 0 && row < ostrid::core::kMaxTableRows - 1;
            line(longText);
            line(step && row % 2 == 0 ? std::string("On") : longText);
            for (int column = 2; column < 6; ++column)
                line(step ? padded(std::to_string((row * 7 + column) % 60)) : longText);
        }
        path_ = dir_.filePath(QStringLiteral("largest.txt"));
        QFile file(path_);
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    const QString &path() const { return path_; }

  private:
    QTemporaryDir dir_;
    QString path_;
};

void OpenLargestFile(const LargestFile &file)
{
    ostrid::SetFileDialogRunner([&file](QFileDialog &dialog) {
        dialog.selectFile(file.path());
        return true;
    });
    ostrid::Form2->OpenShow1Click();
}

// Times `action` with the largest file open in the sequencer and the device
// connected.
template <typename Action> void TimeOnLargestFile(benchmark::State &state, Action action)
{
    const int before = ostrid::bench::ErrorBoxesShown();
    const LargestFile file;
    OpenFullTable();
    OpenLargestFile(file);
    for (auto _ : state)
        action(file);
    Report(state, before);
    CloseTable();
    ostrid::SetFileDialogRunner({});
}

void BM_OpenLargestFile(benchmark::State &state) { TimeOnLargestFile(state, OpenLargestFile); }
BENCHMARK(BM_OpenLargestFile)->Unit(benchmark::kMillisecond);

void BM_RedrawLargestFile(benchmark::State &state)
{
    TimeOnLargestFile(state, [](const LargestFile &) { ostrid::Form2->draw(); });
}
BENCHMARK(BM_RedrawLargestFile)->Unit(benchmark::kMillisecond);

void BM_SendLargestFile(benchmark::State &state)
{
    TimeOnLargestFile(state, [](const LargestFile &) { ostrid::Form2->Button3Click(); });
}
BENCHMARK(BM_SendLargestFile)->Unit(benchmark::kMillisecond);

} // namespace
