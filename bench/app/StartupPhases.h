// What the start-up probes share: the times of their phases since main()
// began, printed one "phase microseconds" line each as the probe exits, and
// the end of the start-up: the window's first paint, after which the probe
// quits.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ostrid::bench {

class StartupPhases {
  public:
    StartupPhases() : start_(std::chrono::steady_clock::now()) { phases_.reserve(8); }
    ~StartupPhases()
    {
        for (const auto &[name, us] : phases_)
            std::printf("%s %lld\n", name.c_str(), us);
    }
    StartupPhases(const StartupPhases &) = delete;
    StartupPhases &operator=(const StartupPhases &) = delete;

    // The time from main() to now, under `name`.
    void Mark(const char *name)
    {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        phases_.emplace_back(name, std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    }

  private:
    std::chrono::steady_clock::time_point start_;
    std::vector<std::pair<std::string, long long>> phases_;
};

// Quits the application once `window` has painted for the first time: the
// user sees it then, not when show() returns (the window system's expose
// comes back later).
class QuitAtFirstPaint : public QObject {
  public:
    QuitAtFirstPaint(QWidget *window, StartupPhases &phases) : phases_(phases)
    {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // After this paint has reached the window system.
            QTimer::singleShot(0, watched, [this] {
                phases_.Mark("painted");
                // On the clock startup.sh reads before it starts the probe:
                // the user's wait from the start of the process on.
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::printf("painted-at-ns %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    StartupPhases &phases_;
    bool painted_ = false;
};

} // namespace ostrid::bench
