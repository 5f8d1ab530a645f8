// Loaded into a Qt Widgets program with LD_PRELOAD, so that a test can start
// an installed program as a user would and see how far it gets: prints the
// title of the first window the program shows and ends the run cleanly, or
// prints the text of a message box shown before it and ends the run with
// status 3.
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class ShowWatcher : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *widget = qobject_cast<QWidget *>(object);
        if (widget == nullptr || !widget->isWindow())
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            std::printf("message box: %s\n", qPrintable(box->text()));
            std::fflush(stdout);
            // A modal box runs its own loop; the program would go on after it.
            std::_Exit(3);
        }
        std::printf("window shown: %s\n", qPrintable(widget->windowTitle()));
        std::fflush(stdout);
        QCoreApplication::instance()->removeEventFilter(this);
        // Once the show has been processed: the program's own end follows.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        return false;
    }
};

void WatchShows()
{
    QCoreApplication::instance()->installEventFilter(new ShowWatcher(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchShows)
