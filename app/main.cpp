// Ostrid_Timer: programs the Ostrid USB relay-timer.
#include "Console.h"
#include "FontSetupAhead.h"
#include "Program.h"
#include "ProgramBuild.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Without a display Qt aborts with several lines about platform plugins; one
// clear line serves the user better.
bool HasDisplay()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

bool AskedForVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before any display is needed, so that scripts and package
    // checks can ask on a machine without one.
    if (AskedForVersion(argc, argv)) {
        ostrid::ReachStartingTerminal();
        std::printf("Ostrid_Timer %s\n", ostrid::kProgramVersion);
        return 0;
    }
    if (!HasDisplay()) {
        std::fputs("Ostrid_Timer: no graphical display found (DISPLAY is not set); start it from a desktop "
                   "session.\n",
                   stderr);
        return 1;
    }
    // Read while Qt connects to the display; the windows ask for fonts from
    // the wait on.
    ostrid::FontSetupAhead fonts;
    QApplication app(argc, argv);
    fonts.Wait();
    QGuiApplication::setDesktopFileName(QString::fromLatin1(ostrid::kDesktopFileName));
    ostrid::CreateForms();
    ostrid::Form1->show();
    const int result = app.exec();
    ostrid::DestroyForms();
    return result;
}
