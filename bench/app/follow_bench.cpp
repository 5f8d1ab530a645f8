// How soon the main window follows its timer, over the shipped library and
// the real hidapi against the emulated timer (run it as root, inside
// tests/hidraw/run_in_namespace.sh): connected, the timer is unplugged (the
// emulator's SIGUSR1) and the time until the status says "Not connected" is
// taken; plugged back (SIGUSR2), the time until it says "Connected" again.
// Each time runs from the signal to the status, so it holds the emulator's
// own unplug or replug as well. Prints the median and the slowest of each.
#include "EmulatedDevice.h"
#include "Program.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Spins the event loop until the status reads `text`; the microseconds
// since `clock` started, or -1 after 10 s.
long long UntilStatus(const QString &text, const QElapsedTimer &clock)
{
    while (ostrid::Form1->Label14->text() != text) {
        if (clock.elapsed() > 10000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return clock.nsecsElapsed() / 1000;
}

void Print(const char *what, std::vector<long long> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %lld us, slowest %lld us, over %zu\n", what, times[times.size() / 2],
                times.back(), times.size());
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;

    emuhid::EmulatedDevice device;
    if (!device.StartError().empty()) {
        std::fprintf(stderr, "follow_bench: the emulated timer did not start: %s\n",
                     device.StartError().c_str());
        return 1;
    }
    ostrid::CreateForms();
    ostrid::Form1->show();
    if (!QTest::qWaitForWindowExposed(ostrid::Form1))
        return 1;
    QTest::mouseClick(ostrid::Form1->Button1, Qt::LeftButton);
    if (ostrid::Form1->Label14->text() != QStringLiteral("Connected")) {
        std::fprintf(stderr, "follow_bench: Connect did not connect\n");
        return 1;
    }

    std::vector<long long> left;
    std::vector<long long> back;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!device.Unplug())
            return 1;
        left.push_back(UntilStatus(QStringLiteral("Not connected"), clock));
        clock.start();
        if (!device.Replug(false))
            return 1;
        back.push_back(UntilStatus(QStringLiteral("Connected"), clock));
        if (left.back() < 0 || back.back() < 0) {
            std::fprintf(stderr, "follow_bench: the window did not follow within 10 s (round %d)\n", i + 1);
            return 1;
        }
    }
    Print("unplug to \"Not connected\":", left);
    Print("replug to \"Connected\" (connected again):", back);
    ostrid::DestroyForms();
    return device.Stop() == 0 ? 0 : 1;
}
