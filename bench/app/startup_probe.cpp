// The program's start-up up to its first shown main window, then exit: timed
// from outside by startup.sh.
#include "FontSetupAhead.h"
#include "Program.h"
#include "Unit1.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Started as the program starts.
    ostrid::FontSetupAhead fonts;
    QApplication app(argc, argv);
    fonts.Wait();
    ostrid::CreateForms();
    ostrid::Form1->show();
    // Runs once the window's first show has been processed.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int result = app.exec();
    ostrid::DestroyForms();
    return result;
}
