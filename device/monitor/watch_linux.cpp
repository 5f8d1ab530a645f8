// The monitor's watch on Linux: inotify on /dev for hidraw nodes coming,
// going and changing their permissions, which works for the nodes of the
// kernel and udev as for those of any other maker (the test stage's
// emulator, containers without udevd), and a timer that lets a burst of such
// changes settle before the timers are listed. Both behind one epoll
// descriptor, the one an event loop waits on.
#include "Watch.h"

#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace ostrid::monitor {

namespace {

// udev makes the node and then sets its group and mode a few milliseconds
// later: one listing after the burst tells the timer's arrival once, when it
// is usable. A stream of changes is listed at least this often.
constexpr long long kSettleMs = 100;
constexpr long long kLongestSettleMs = 1000;
// A node whose sysfs description is not complete yet is looked at again, a
// bounded number of times.
constexpr long long kIncompleteRetryMs = 50;
constexpr int kIncompleteRetries = 20;

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool IsHidrawName(std::string_view name) { return name.starts_with("hidraw"); }

// Whether the kernel's description of the node is there in full: what the
// listing reads for it.
bool Described(const std::string &name)
{
    const std::string uevent = "/sys/class/hidraw/" + name + "/device/uevent";
    return access(uevent.c_str(), R_OK) == 0;
}

bool Present(const std::string &name) { return access(("/dev/" + name).c_str(), F_OK) == 0; }

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

class LinuxWatch final : public Watch {
  public:
    bool Open()
    {
        inotify_ = std::make_unique<Descriptor>(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (inotify_->get() < 0)
            return Refused("inotify");
        if (inotify_add_watch(inotify_->get(), "/dev",
                              IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO) < 0)
            return Refused("watching /dev");
        timer_ = std::make_unique<Descriptor>(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (timer_->get() < 0)
            return Refused("timerfd");
        epoll_ = std::make_unique<Descriptor>(epoll_create1(EPOLL_CLOEXEC));
        if (epoll_->get() < 0)
            return Refused("epoll");
        for (const int fd : {inotify_->get(), timer_->get()}) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            if (epoll_ctl(epoll_->get(), EPOLL_CTL_ADD, fd, &event) != 0)
                return Refused("epoll");
        }
        return true;
    }

    std::intptr_t Handle() const override { return epoll_->get(); }

    Woke Wait(int timeoutMs) override
    {
        const long long deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
        for (;;) {
            long long left = -1;
            if (deadline >= 0)
                left = std::max(0LL, deadline - NowMs());
            epoll_event events[2];
            const int count =
                epoll_wait(epoll_->get(), events, 2, left > INT_MAX ? INT_MAX : static_cast<int>(left));
            if (count < 0 && errno != EINTR) {
                Refused("waiting for changes");
                return Woke::Failed;
            }
            bool due = false;
            for (int i = 0; i < count; ++i) {
                if (events[i].data.fd == inotify_->get()) {
                    if (Drain())
                        Settle(kSettleMs);
                } else {
                    std::uint64_t expirations = 0;
                    due = read(timer_->get(), &expirations, sizeof expirations) ==
                          static_cast<ssize_t>(sizeof expirations);
                }
            }
            if (due) {
                KeepUndescribed();
                return Woke::Relist;
            }
            if (deadline >= 0 && NowMs() >= deadline)
                return Woke::Nothing;
        }
    }

    void Listed() override
    {
        if (!created_.empty() && retries_ < kIncompleteRetries) {
            ++retries_;
            Arm(kIncompleteRetryMs);
            return;
        }
        created_.clear();
        retries_ = 0;
        burstStart_ = -1;
    }

  private:
    bool Refused(const char *what)
    {
        error_ = std::string(what) + ": " + std::strerror(errno);
        return false;
    }

    // Keeps of the nodes that came those not described yet, just before the
    // listing: one whose description is completed while the listing runs may
    // have been missed by it, so it is listed again.
    void KeepUndescribed()
    {
        std::erase_if(created_, [](const std::string &name) { return !Present(name) || Described(name); });
    }

    // Takes every queued inotify event; true when one was of a hidraw node
    // (or the queue overflowed, which may have hidden one).
    bool Drain()
    {
        bool changed = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t count = read(inotify_->get(), buffer, sizeof buffer);
            if (count <= 0) {
                if (count < 0 && errno == EINTR)
                    continue;
                return changed;
            }
            for (ssize_t at = 0; at < count;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    changed = true;
                    continue;
                }
                if (event->len == 0 || !IsHidrawName(event->name))
                    continue;
                changed = true;
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0)
                    created_.emplace_back(event->name);
            }
        }
    }

    // Lists `ms` after the latest change, but no later than the longest
    // settle after the first of the burst.
    void Settle(long long ms)
    {
        const long long now = NowMs();
        if (burstStart_ < 0)
            burstStart_ = now;
        Arm(std::max(1LL, std::min(ms, burstStart_ + kLongestSettleMs - now)));
    }

    void Arm(long long ms)
    {
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
        when.it_value.tv_nsec = static_cast<long>((ms % 1000) * 1'000'000);
        timerfd_settime(timer_->get(), 0, &when, nullptr);
    }

    std::unique_ptr<Descriptor> inotify_, timer_, epoll_;
    std::vector<std::string> created_; // hidraw nodes that came since the last complete listing
    long long burstStart_ = -1;
    int retries_ = 0;
};

} // namespace

std::unique_ptr<Watch> OpenWatch(std::string &error)
{
    auto watch = std::make_unique<LinuxWatch>();
    if (!watch->Open()) {
        error = watch->Error();
        return nullptr;
    }
    return watch;
}

} // namespace ostrid::monitor
