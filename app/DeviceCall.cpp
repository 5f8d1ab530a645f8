#include "DeviceCall.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <thread>

namespace ostrid {

namespace {

// Sets aside what the user does while the call runs; painting, timers and
// the window system's own events go on. A window asked to close gets the
// request: the main window closes once its Send is done.
class InputSetAside : public QObject {
  public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }
};

// Short calls, the usual case, never flash the cursor.
constexpr int kWaitCursorAfterMs = 150;

} // namespace

int RunDeviceCall(const std::function<int()> &call)
{
    InputSetAside filter;
    qApp->installEventFilter(&filter);
    QEventLoop loop;
    bool cursorShown = false;
    QTimer cursor;
    cursor.setSingleShot(true);
    QObject::connect(&cursor, &QTimer::timeout, [&cursorShown] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorShown = true;
    });
    cursor.start(kWaitCursorAfterMs);

    int status = 0;
    std::thread worker([&] {
        status = call();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();

    cursor.stop();
    if (cursorShown)
        QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&filter);
    return status;
}

} // namespace ostrid
