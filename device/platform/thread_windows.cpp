// Threads and processes on Windows: a slim reader/writer lock, taken
// exclusively, needs no initialiser call and no clean-up.
#include "ThreadMutex.h"

#include <windows.h>

namespace ostrid::platform {

static_assert(sizeof(SRWLOCK) == sizeof(void *), "an SRWLOCK is one pointer");

namespace {
PSRWLOCK Srw(void *&lock) { return reinterpret_cast<PSRWLOCK>(&lock); }
} // namespace

void ThreadMutex::Lock() noexcept { AcquireSRWLockExclusive(Srw(lock_)); }
void ThreadMutex::Unlock() noexcept { ReleaseSRWLockExclusive(Srw(lock_)); }

ProcessId CurrentProcess() noexcept { return GetCurrentProcessId(); }

// GetCurrentProcessId reads the thread's own block: no system call to save.
void ProcessMark::Take() noexcept { owner_ = CurrentProcess(); }
void ProcessMark::Drop() noexcept { owner_ = 0; }

} // namespace ostrid::platform
