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

// Which process a connection belongs to, asked before every command and so
// without a system call where the system allows: on Linux a page of its own
// that the kernel wipes in a child after fork (MADV_WIPEONFORK), elsewhere
// the process id compared. Constant-initialisable and trivially destructible,
// like the connection that holds it.
class ProcessMark {
  public:
    constexpr ProcessMark() noexcept = default;

    // Makes the calling process the owner; a mark the calling process owns
    // already stays as it is. May map memory: called when a connection
    // opens, never during a command.
    void Take() noexcept;
    // Whether a process owns it and the calling process is another one (a
    // child after fork).
    bool Elsewhere() const noexcept
    {
        if (page_ != nullptr)
            return *page_ == 0;
        return owner_ != 0 && owner_ != CurrentProcess();
    }
    // No owner from now on; frees what Take mapped (in a child its own copy).
    void Drop() noexcept;

  private:
    volatile unsigned char *page_ = nullptr;
    ProcessId owner_ = 0;
};

} // namespace ostrid::platform
