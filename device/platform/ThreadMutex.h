// The little of threads and processes the library needs: a mutex that can be
// constant-initialised (the default connection's, which must cost nothing
// when the library loads) and the id of the calling process, which tells a
// child after fork from the process that opened a connection. One small
// file per platform, chosen by the build; the mingw-w64 compilers of the
// Windows build use the win32 thread model, which has no std::mutex.
#pragma once

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace ostrid::platform {

class ThreadMutex {
  public:
    constexpr ThreadMutex() noexcept = default;
    ThreadMutex(const ThreadMutex &) = delete;
    ThreadMutex &operator=(const ThreadMutex &) = delete;

    void Lock() noexcept;
    void Unlock() noexcept;

  private:
#if defined(_WIN32)
    // An SRWLOCK, which is one pointer; SRWLOCK_INIT is a null one. Kept as
    // its pointer so that this header needs no windows.h.
    void *lock_ = nullptr;
#else
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

// Holds the mutex for its scope.
class MutexHold {
  public:
    explicit MutexHold(ThreadMutex &mutex) noexcept : mutex_(mutex) { mutex_.Lock(); }
    ~MutexHold() { mutex_.Unlock(); }
    MutexHold(const MutexHold &) = delete;
    MutexHold &operator=(const MutexHold &) = delete;

  private:
    ThreadMutex &mutex_;
};

using ProcessId = unsigned long;

// getpid() on POSIX systems, GetCurrentProcessId() on Windows.
ProcessId CurrentProcess() noexcept;

} // namespace ostrid::platform
