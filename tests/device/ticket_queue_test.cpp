// The POSIX lock's queue rules (device/lock/TicketQueue.h) on a plain file:
// each waiter is a process of its own, or an open of its own, as programs
// and connections are. Waiters are served in the order they came; a stopped
// waiter holds the others up for about a second and, continued after its
// wait ran out, takes nothing; a lock question the system refuses is a
// failure, never an empty queue.
#include "lock/TicketQueue.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

// Where set, F_OFD_GETLK fails with this errno once `getlkAllowed` more
// calls have gone through.
int gGetlkError = 0;
int gGetlkAllowed = 0;

} // namespace

extern "C" int fcntl(int fd, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    void *argument = va_arg(rest, void *);
    va_end(rest);
    if (gGetlkError != 0 && command == F_OFD_GETLK && gGetlkAllowed-- <= 0) {
        errno = gGetlkError;
        return -1;
    }
    using Fcntl = int (*)(int, int, ...);
    static const auto real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
    return real(fd, command, argument);
}

namespace {

namespace hid = ostrid::hid;
namespace tickets = ostrid::hid::tickets;
using namespace std::chrono_literals;

// A child's exit code: how its wait ended.
int Code(hid::LockWait wait, const hid::OpenFailure &failure)
{
    switch (wait) {
    case hid::LockWait::Taken:
        return 0;
    case hid::LockWait::Busy:
        return 10 + static_cast<int>(failure.busy);
    case hid::LockWait::Failed:
        break;
    }
    return 20;
}

constexpr int kBusyHeld = 10 + static_cast<int>(hid::BusyCause::Held);
constexpr int kBusyOverslept = 10 + static_cast<int>(hid::BusyCause::Overslept);

class TicketQueue : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char path[] = "/tmp/ostrid-tickets-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = path;
        ASSERT_EQ(pipe2(order_, O_CLOEXEC), 0);
    }
    void TearDown() override
    {
        gGetlkError = 0;
        for (pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        for (tickets::Queue &queue : opens_)
            close(queue.fd);
        close(order_[0]);
        close(order_[1]);
        unlink(path_.c_str());
    }

    // An open of the file of its own, as a connection has.
    tickets::Queue &Open()
    {
        tickets::Queue queue;
        queue.fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(queue.fd, 0);
        opens_.push_back(queue);
        return opens_.back();
    }

    // A waiter in a process of its own: it waits, and once it has the lock
    // writes its id into the order pipe and lets go.
    pid_t Waiter(char id, int timeoutMs)
    {
        const pid_t child = fork();
        if (child == 0) {
            tickets::Queue queue;
            queue.fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
            hid::OpenFailure failure;
            const hid::LockWait wait = tickets::Take(queue, timeoutMs, &failure);
            if (wait == hid::LockWait::Taken) {
                if (write(order_[1], &id, 1) != 1)
                    _exit(30);
                tickets::Release(queue);
            }
            _exit(Code(wait, failure));
        }
        children_.push_back(child);
        return child;
    }

    // How many tickets others hold: the waiters now in the queue.
    int Waiting(const tickets::Queue &queue) const
    {
        int count = 0;
        for (off_t slot = 0; slot < 64; ++slot) {
            struct flock probe {};
            probe.l_type = F_RDLCK;
            probe.l_whence = SEEK_SET;
            probe.l_start = tickets::SlotStart(slot);
            probe.l_len = 1;
            if (fcntl(queue.fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
                ++count;
        }
        return count;
    }

    // Until the queue holds `count` waiters besides `queue`'s; false when
    // it never came to that.
    bool WaitForQueue(const tickets::Queue &queue, int count) const
    {
        for (int i = 0; i < 5000; ++i) {
            if (Waiting(queue) == count)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    int ExitCode(pid_t child)
    {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        std::erase(children_, child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string Order()
    {
        close(order_[1]);
        order_[1] = -1;
        std::string order;
        char id;
        while (read(order_[0], &id, 1) == 1)
            order += id;
        return order;
    }

    std::string path_;
    int order_[2] = {-1, -1};
    std::deque<tickets::Queue> opens_;
    std::vector<pid_t> children_;
};

TEST_F(TicketQueue, WaitersAreServedInTheOrderTheyCame)
{
    tickets::Queue &holder = Open();
    ASSERT_EQ(tickets::Take(holder, 0), hid::LockWait::Taken);
    std::vector<pid_t> waiters;
    for (char id = '1'; id <= '5'; ++id) {
        waiters.push_back(Waiter(id, 20000));
        ASSERT_TRUE(WaitForQueue(holder, id - '0')) << "waiter " << id << " never queued";
    }

    tickets::Release(holder);

    for (pid_t waiter : waiters)
        EXPECT_EQ(ExitCode(waiter), 0);
    EXPECT_EQ(Order(), "12345");
    EXPECT_EQ(Waiting(holder), 0) << "every waiter leaves the queue";
}

// The lock proper and the queue, taken by two opens of one process as by
// two connections: the second waits its bound out and is told why.
TEST_F(TicketQueue, WaitThatRunsOutBehindAHolderIsBusyAndLeavesTheQueue)
{
    tickets::Queue &holder = Open();
    tickets::Queue &waiter = Open();
    ASSERT_EQ(tickets::Take(holder, 0), hid::LockWait::Taken);
    hid::OpenFailure failure;

    EXPECT_EQ(tickets::Take(waiter, 50, &failure), hid::LockWait::Busy);

    EXPECT_EQ(failure.busy, hid::BusyCause::Held);
    EXPECT_EQ(failure.problem, hid::OpenProblem::Busy);
    EXPECT_EQ(Waiting(holder), 0);
    tickets::Release(holder);
    EXPECT_EQ(tickets::Take(waiter, 0, &failure), hid::LockWait::Taken);
}

// Stopped while it waits (Ctrl-Z, SIGSTOP, a debugger): a waiter behind it
// is served once it has held it up for about a second, well within the
// later one's wait; continued after its own wait has run out, the stopped
// one takes nothing and says why.
TEST_F(TicketQueue, StoppedWaiterIsPassedAndTakesNothingWhenContinuedLate)
{
    tickets::Queue &holder = Open();
    ASSERT_EQ(tickets::Take(holder, 0), hid::LockWait::Taken);
    const auto stoppedStart = std::chrono::steady_clock::now();
    const pid_t stopped = Waiter('S', 1500);
    ASSERT_TRUE(WaitForQueue(holder, 1));
    ASSERT_EQ(kill(stopped, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(stopped, &status, WUNTRACED), stopped);
    ASSERT_TRUE(WIFSTOPPED(status));

    const pid_t later = Waiter('L', 10000);
    ASSERT_TRUE(WaitForQueue(holder, 2));
    tickets::Release(holder);
    EXPECT_EQ(ExitCode(later), 0) << "the waiter behind a stopped one gave up";

    // Continued once its wait has surely run out, with the lock free.
    std::this_thread::sleep_until(stoppedStart + 2500ms);
    ASSERT_EQ(kill(stopped, SIGCONT), 0);
    EXPECT_EQ(ExitCode(stopped), kBusyOverslept);
    EXPECT_EQ(Order(), "L") << "the stopped waiter sent after the later one";
    EXPECT_EQ(Waiting(holder), 0);
    EXPECT_EQ(tickets::Take(holder, 0), hid::LockWait::Taken) << "the stopped waiter kept the lock";
}

// The queue is read with F_OFD_GETLK; a question the system refuses, when
// taking the ticket or while waiting behind another, ends the wait as a
// failure with its errno, holding nothing.
TEST_F(TicketQueue, RefusedLockQuestionIsAFailureNotAnEmptyQueue)
{
    struct Case {
        const char *name;
        int allowed; // GETLK calls that go through first
    };
    // Behind a holder and a waiter ahead: finding the highest ticket takes
    // two questions, each look at the queue ahead one more.
    for (const Case c : {Case{"TakingTheTicket", 0}, Case{"WhileWaiting", 2}}) {
        SCOPED_TRACE(c.name);
        tickets::Queue &holder = Open();
        tickets::Queue &ahead = Open();
        tickets::Queue &waiter = Open();
        ASSERT_EQ(tickets::Take(holder, 0), hid::LockWait::Taken);
        struct flock ticket {};
        ticket.l_type = F_WRLCK;
        ticket.l_whence = SEEK_SET;
        ticket.l_start = tickets::SlotStart(0);
        ticket.l_len = 1;
        ASSERT_EQ(fcntl(ahead.fd, F_OFD_SETLK, &ticket), 0);
        hid::OpenFailure failure;
        gGetlkError = ENOLCK;
        gGetlkAllowed = c.allowed;

        const hid::LockWait wait = tickets::Take(waiter, 1000, &failure);

        gGetlkError = 0;
        EXPECT_EQ(wait, hid::LockWait::Failed);
        EXPECT_EQ(failure.systemError, ENOLCK);
        EXPECT_STREQ(failure.reason, std::strerror(ENOLCK));
        EXPECT_EQ(Waiting(holder), 1) << "only the one ahead is left in the queue";
        ticket.l_type = F_UNLCK;
        fcntl(ahead.fd, F_OFD_SETLK, &ticket);
        tickets::Release(holder);
        // Nothing of the failed wait is left: the lock is free.
        EXPECT_EQ(tickets::Take(waiter, 0, &failure), hid::LockWait::Taken);
        tickets::Release(waiter);
    }
}

} // namespace
