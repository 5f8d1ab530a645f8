// Threads and processes on POSIX systems.
#include "ThreadMutex.h"

#include <cstddef>

#include <sys/mman.h>
#include <unistd.h>

namespace ostrid::platform {

// A default mutex: locking it again from the same thread is the caller's
// fault, and the library never does.
void ThreadMutex::Lock() noexcept { pthread_mutex_lock(&lock_); }
void ThreadMutex::Unlock() noexcept { pthread_mutex_unlock(&lock_); }

ProcessId CurrentProcess() noexcept { return static_cast<ProcessId>(getpid()); }

void ProcessMark::Take() noexcept
{
    // Kept while it is this process's: commands on other threads look at it
    // before they take the connection's mutex, so a page of this process is
    // neither unmapped nor replaced when the connection opens again.
    if (owner_ == CurrentProcess() && (page_ == nullptr || *page_ != 0))
        return;
    Drop();
    owner_ = CurrentProcess();
#if defined(MADV_WIPEONFORK)
    // A getpid() per command costs a system call; a page the kernel zeroes
    // in a child costs a load. Without it (an older kernel) the id is
    // compared.
    void *page = mmap(nullptr, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return;
    if (madvise(page, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), MADV_WIPEONFORK) != 0) {
        munmap(page, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
        return;
    }
    page_ = static_cast<volatile unsigned char *>(page);
    *page_ = 1;
#endif
}

void ProcessMark::Drop() noexcept
{
    if (page_ != nullptr)
        munmap(const_cast<unsigned char *>(page_), static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    page_ = nullptr;
    owner_ = 0;
}

} // namespace ostrid::platform
