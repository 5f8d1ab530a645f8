// hidraw_lock_holder: another program holding the timer, as the library
// holds it (its own backend's lock), while a command runs; like flock(1)
// for the library's lock.
//
//   hidraw_lock_holder NODE COMMAND [ARG...]
//
// Waits up to 10 s for the lock, runs the command while holding it, and exits
// with the command's status; 75 when the lock could not be had, 76 when the
// command could not be started.
#include "HidPort.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: hidraw_lock_holder NODE COMMAND [ARG...]\n", stderr);
        return 2;
    }
    namespace hid = ostrid::hid;
    hid::OpenFailure failure;
    hid::InterfaceLock *lock = hid::OpenLock(argv[1], nullptr, &failure);
    if (lock == nullptr || hid::TakeLock(lock, 10000, &failure) != hid::LockWait::Taken) {
        std::fprintf(stderr, "hidraw_lock_holder: no lock on %s: %s\n", argv[1], failure.reason);
        hid::CloseLock(lock);
        return 75;
    }
    pid_t child = -1;
    if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::fprintf(stderr, "hidraw_lock_holder: cannot start %s\n", argv[2]);
        hid::CloseLock(lock);
        return 76;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    hid::CloseLock(lock);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
