// The POSIX lock's own cost per command, on a plain file: taking and letting
// go of it with no one else there, and behind waiters ahead that it must
// look past (held tickets of stopped waiters, which it ignores after a
// second but still reads on every look).
#include "lock/TicketQueue.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace hid = ostrid::hid;
namespace tickets = ostrid::hid::tickets;

class TempFile {
  public:
    TempFile()
    {
        char path[] = "/tmp/ostrid-ticket-bench-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        path_ = path;
    }
    ~TempFile() { unlink(path_.c_str()); }
    int Open() const { return open(path_.c_str(), O_RDWR | O_CLOEXEC); }

  private:
    std::string path_;
};

// Uncontended, or with state.range(0) tickets ahead held by other opens
// (their slots 0 ... n-1), so every look reads them; the bound of 0 makes
// each take give up at once once it has looked.
void BM_TakeAndRelease(benchmark::State &state)
{
    const TempFile file;
    const int ahead = static_cast<int>(state.range(0));
    std::vector<int> others;
    for (int i = 0; i < ahead; ++i) {
        others.push_back(file.Open());
        struct flock ticket {};
        ticket.l_type = F_WRLCK;
        ticket.l_whence = SEEK_SET;
        ticket.l_start = tickets::SlotStart(i);
        ticket.l_len = 1;
        fcntl(others.back(), F_OFD_SETLK, &ticket);
    }
    tickets::Queue queue;
    queue.fd = file.Open();
    for (auto _ : state) {
        const hid::LockWait wait = tickets::Take(queue, 0);
        if (wait == hid::LockWait::Taken)
            tickets::Release(queue);
        benchmark::DoNotOptimize(wait);
    }
    close(queue.fd);
    for (int fd : others)
        close(fd);
}
BENCHMARK(BM_TakeAndRelease)->Arg(0)->Arg(1)->Arg(4)->Arg(16);

} // namespace

BENCHMARK_MAIN();
