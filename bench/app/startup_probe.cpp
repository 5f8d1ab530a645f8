// The program's start-up up to the first paint of its main window, then
// exit: timed from outside by startup.sh, with the phases printed.
#include "FontSetupAhead.h"
#include "Program.h"
#include "StartupPhases.h"
#include "Unit1.h"
#include "ostrid.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    ostrid::bench::StartupPhases phases;
    // Started as the program starts.
    ostrid::FontSetupAhead fonts;
    QApplication app(argc, argv);
    phases.Mark("application");
    fonts.Wait();
    phases.Mark("fonts");
    ostrid::CreateForms();
    phases.Mark("forms");
    ostrid::Form1->show();
    phases.Mark("shown");
    const ostrid::bench::QuitAtFirstPaint end(ostrid::Form1, phases);
    const int result = app.exec();
    phases.Mark("returned");
    // The library's monitor, which the window opens as it is created, on its
    // own: a second one opened and closed here.
    const auto before = std::chrono::steady_clock::now();
    ostrid_monitor *monitor = nullptr;
    if (ostrid_monitor_open(&monitor) == OSTRID_OK)
        ostrid_monitor_close(monitor);
    std::printf("monitor-alone %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - before)
                                           .count()));
    phases.Mark("monitor-done");
    ostrid::DestroyForms();
    phases.Mark("destroyed");
    return result;
}
