// The baselines of the start-up comparison, shown and ended the same way as
// startup_probe: an empty Qt Widgets window at the main window's size (570
// by 479; Qt's default of 640 by 480 would give it more pixels to fill), or
// with --line the same window with one line of text, which pays for the
// fonts as every window with text does.
#include "StartupPhases.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    ostrid::bench::StartupPhases phases;
    const bool line = argc > 1 && std::strcmp(argv[1], "--line") == 0;
    QApplication app(argc, argv);
    phases.Mark("application");
    QWidget window;
    window.resize(570, 479);
    if (line) {
        auto *text = new QLabel(QStringLiteral("Ostrid USB Controlled Timer"), &window);
        text->move(8, 8);
    }
    phases.Mark("forms");
    window.show();
    phases.Mark("shown");
    const ostrid::bench::QuitAtFirstPaint end(&window, phases);
    return app.exec();
}
