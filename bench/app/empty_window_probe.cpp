// An empty Qt Widgets window shown the same way as startup_probe's, at the
// main window's size (570 by 479): the baseline of the start-up comparison.
// Qt's default size for a top-level widget, 640 by 480, would give the empty
// window more pixels to fill than the program's.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(570, 479);
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
