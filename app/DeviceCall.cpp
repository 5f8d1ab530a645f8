#include "DeviceCall.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <thread>

namespace ostrid {

namespace {

// Sets aside what the user does while the call runs; painting, timers and
// the window system's own events go on.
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
        case QEvent::Close:
            // The window system's close button; a close from code goes through.
            return event->spontaneous();
        default:
            return false;
        }
    }
};

// Short calls, the usual case, never flash the cursor.
constexpr int kWaitCursorAfterMs = 150;

} // namespace

CommandResult RunDeviceCall(const std::function<void()> &call)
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

    CommandResult result;
    std::thread worker([&] {
        // Read on the thread that made the call, right after it.
        ClearCommandResult();
        call();
        result = LastCommandResult();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();

    cursor.stop();
    if (cursorShown)
        QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&filter);
    return result;
}

} // namespace ostrid
