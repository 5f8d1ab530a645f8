/*
 * Runs the registered benchmarks inside one QApplication, with a presenter that counts error boxes
 * so a benchmark can compare the count before and after.
 */
#include "BenchMain.h"

#include "ErrorReport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace ostrid::bench {

namespace {

int errorBoxes = 0;

} // namespace

int ErrorBoxesShown() { return errorBoxes; }

} // namespace ostrid::bench

int main(int argc, char **argv)
{
    // Qt picks its platform while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ostrid::SetErrorPresenter([](const ostrid::ErrorBox &) { ++ostrid::bench::errorBoxes; });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ostrid::SetErrorPresenter({});
    return 0;
}
