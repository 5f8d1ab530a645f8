// Threads and processes on POSIX systems.
#include "ThreadMutex.h"

#include <unistd.h>

namespace ostrid::platform {

// A default mutex: locking it again from the same thread is the caller's
// fault, and the library never does.
void ThreadMutex::Lock() noexcept { pthread_mutex_lock(&lock_); }
void ThreadMutex::Unlock() noexcept { pthread_mutex_unlock(&lock_); }

ProcessId CurrentProcess() noexcept { return static_cast<ProcessId>(getpid()); }

} // namespace ostrid::platform
