// The timer's lock for every platform but Windows: the ticket queue of
// TicketQueue.h on one hidraw node of the timer, the same node whichever of
// the timer's interfaces or nodes a connection opened (docs/lock.md).
#include "HidPort.h"

#include "backend/PosixSupport.h"
#include "lock/TicketQueue.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <tuple>

// The tickets' offsets go far beyond 2 GiB: a 32-bit off_t would cut them.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64 (the top CMakeLists.txt sets it)");

namespace ostrid::hid {

namespace tickets {

namespace {

enum class Attempt { Taken, Held, Failed };

Attempt SetLock(int fd, off_t at, off_t length, short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = length;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &range) == 0)
            return Attempt::Taken;
        if (errno != EINTR)
            return errno == EAGAIN || errno == EACCES ? Attempt::Held : Attempt::Failed;
    }
}

void Unlock(int fd, off_t at, off_t length) { SetLock(fd, at, length, F_UNLCK); }

// Some write lock of another open within [from, to), as F_OFD_GETLK finds it:
// the kernel names one conflicting lock, not necessarily the lowest. Asked
// as if for a read lock, which only write locks conflict with: a read lock
// of a user who may only read the node is no ticket. False with *error set
// when the system refuses the question.
bool FindLock(int fd, off_t from, off_t to, off_t *start, off_t *end, bool *found, int *error)
{
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = from;
    probe.l_len = to - from;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) {
        *error = errno;
        return false;
    }
    *found = probe.l_type != F_UNLCK;
    if (*found) {
        *start = std::max(probe.l_start, from);
        *end = probe.l_len == 0 ? to : std::min(probe.l_start + probe.l_len, to);
    }
    return true;
}

// The highest slot another open holds a byte of; -1 when none. Whatever
// lock the kernel names, the highest lies at or above it.
bool HighestSlot(int fd, off_t *highest, int *error)
{
    *highest = -1;
    off_t from = kBase;
    for (int looks = 0; from < kEnd && looks < 4 * kWatched; ++looks) {
        off_t start = 0;
        off_t end = 0;
        bool found = false;
        if (!FindLock(fd, from, kEnd, &start, &end, &found, error))
            return false;
        if (!found)
            return true;
        *highest = (end - 1 - kBase) / kSlotBytes;
        from = end;
    }
    return true;
}

// Takes the ticket byte of the first free slot above the highest held; -1
// when none could be had in a few tries (the waiter then only polls byte 0).
bool TakeTicket(int fd, off_t *slot, int *error)
{
    off_t candidate = 0;
    for (int tries = 0; tries < 64; ++tries) {
        off_t highest = -1;
        if (!HighestSlot(fd, &highest, error))
            return false;
        candidate = std::max(candidate, highest + 1);
        switch (SetLock(fd, SlotStart(candidate), 1, F_WRLCK)) {
        case Attempt::Taken:
            *slot = candidate;
            return true;
        case Attempt::Failed:
            *error = errno;
            return false;
        case Attempt::Held:
            // Another waiter came first, or a reader's read lock sits there.
            ++candidate;
            break;
        }
    }
    *slot = -1;
    return true;
}

// Every lock below `to`, lowest first, as the slots' states: the kernel names
// one lock per question, so the range is split around each one it names.
struct Scan {
    int fd;
    Seen found[kWatched];
    int count = 0;
    int looks = 0;
    bool overflow = false;
    int error = 0;

    void Add(off_t slot, unsigned bit)
    {
        if (count > 0 && found[count - 1].slot == slot) {
            found[count - 1].state |= bit;
            return;
        }
        if (count == kWatched) {
            overflow = true;
            return;
        }
        found[count++] = {slot, bit, 0};
    }

    bool Run(off_t from, off_t to)
    {
        if (from >= to || overflow)
            return true;
        if (++looks > 8 * kWatched) {
            overflow = true;
            return true;
        }
        off_t start = 0;
        off_t end = 0;
        bool any = false;
        if (!FindLock(fd, from, to, &start, &end, &any, &error))
            return false;
        if (!any)
            return true;
        if (!Run(from, start))
            return false;
        for (off_t at = start; at < end && !overflow; ++at)
            Add((at - kBase) / kSlotBytes, (at - kBase) % kSlotBytes == 0 ? 1u : 2u);
        return Run(end, to);
    }
};

enum class Ahead { None, Live, Failed };

// Whether a live ticket lies below `slot`, updating what the queue saw of
// each: one whose bytes changed since the last look is live from now on, one
// unchanged for kStaleNs is a stopped waiter's.
Ahead LiveAhead(Queue &queue, off_t slot, long long now, bool *passedStopped, int *error)
{
    Scan scan{queue.fd, {}};
    if (!scan.Run(kBase, SlotStart(slot))) {
        *error = scan.error;
        return Ahead::Failed;
    }
    bool live = scan.overflow;
    int before = 0;
    for (int i = 0; i < scan.count; ++i) {
        Seen &now_seen = scan.found[i];
        while (before < queue.watched && queue.seen[before].slot < now_seen.slot)
            ++before;
        const bool same = before < queue.watched && queue.seen[before].slot == now_seen.slot &&
                          queue.seen[before].state == now_seen.state;
        now_seen.since = same ? queue.seen[before].since : now;
        // A beat without its ticket is a waiter on its way out.
        if ((now_seen.state & 1u) == 0)
            continue;
        if (now - now_seen.since < kStaleNs)
            live = true;
        else
            *passedStopped = true;
    }
    std::copy(scan.found, scan.found + scan.count, queue.seen);
    queue.watched = scan.count;
    return live ? Ahead::Live : Ahead::None;
}

void SetFailure(OpenFailure *failure, int error)
{
    if (failure == nullptr)
        return;
    failure->problem = ProblemOf(error);
    failure->systemError = error;
    failure->busy = BusyCause::None;
    failure->SetReason(std::strerror(error));
}

void SetBusy(OpenFailure *failure, BusyCause cause, long long stoppedNs)
{
    if (failure == nullptr)
        return;
    failure->problem = OpenProblem::Busy;
    failure->systemError = 0;
    failure->busy = cause;
    char text[sizeof failure->reason];
    switch (cause) {
    case BusyCause::Overslept:
        std::snprintf(text, sizeof text,
                      "this program was stopped for %lld s while it waited for the timer, "
                      "and its wait had run out when it went on",
                      (stoppedNs + 500'000'000) / 1'000'000'000);
        break;
    case BusyCause::StoppedAhead:
        std::snprintf(text, sizeof text,
                      "the programs ahead of this one kept the timer for the whole wait; one of them "
                      "was stopped while it waited");
        break;
    default:
        std::snprintf(text, sizeof text, "the programs ahead of this one kept the timer for the whole wait");
        break;
    }
    failure->SetReason(text);
}

} // namespace

LockWait Take(Queue &queue, int timeoutMs, OpenFailure *failure)
{
    const long long start = MonotonicNs();
    const long long deadline = start + static_cast<long long>(timeoutMs) * 1'000'000LL;
    const int fd = queue.fd;
    queue.watched = 0;
    int error = 0;
    off_t slot = -1;
    if (!TakeTicket(fd, &slot, &error)) {
        SetFailure(failure, error);
        return LockWait::Failed;
    }
    bool beating = false;
    long long beatAt = start;
    long long last = start;
    long long stopped = 0; // the longest the waiter did not run between two looks
    bool passedStopped = false;
    long long gap = 0; // how long the waiter did not run before its last look
    Attempt attempt = Attempt::Held;
    for (;;) {
        const long long now = MonotonicNs();
        gap = now - last;
        if (gap > kStoppedNs)
            stopped = std::max(stopped, gap);
        last = now;
        if (slot >= 0 && now - beatAt >= kBeatNs) {
            const off_t beat = SlotStart(slot) + 1;
            if (beating)
                Unlock(fd, beat, 1);
            beating = !beating && SetLock(fd, beat, 1, F_WRLCK) == Attempt::Taken;
            beatAt = now;
        }
        const Ahead ahead = slot < 0 ? Ahead::None : LiveAhead(queue, slot, now, &passedStopped, &error);
        if (ahead == Ahead::Failed) {
            attempt = Attempt::Failed;
            break;
        }
        if (ahead == Ahead::None) {
            attempt = SetLock(fd, 0, 1, F_WRLCK);
            if (attempt == Attempt::Failed)
                error = errno;
            if (attempt != Attempt::Held)
                break;
        }
        if (now >= deadline)
            break;
        const timespec pause{0, kPollNs};
        nanosleep(&pause, nullptr);
    }
    if (slot >= 0)
        Unlock(fd, SlotStart(slot), kSlotBytes);
    // A waiter that was stopped and went on past its deadline must not send
    // what is by now stale, after the programs that came later: it lets go
    // again. Stopped right before the last look or right after it: the lock
    // came after the wait had run out.
    if (attempt == Attempt::Taken) {
        const long long now = MonotonicNs();
        if (now - last > kStoppedNs)
            stopped = std::max(stopped, now - last);
        if (now > deadline && (gap > kStoppedNs || now - last > kStoppedNs)) {
            Unlock(fd, 0, 1);
            attempt = Attempt::Held;
        }
    }
    switch (attempt) {
    case Attempt::Taken:
        return LockWait::Taken;
    case Attempt::Failed:
        SetFailure(failure, error);
        return LockWait::Failed;
    case Attempt::Held:
        break;
    }
    SetBusy(failure,
            stopped > 0     ? BusyCause::Overslept
            : passedStopped ? BusyCause::StoppedAhead
                            : BusyCause::Held,
            stopped);
    return LockWait::Busy;
}

void Release(Queue &queue) { Unlock(queue.fd, 0, 1); }

} // namespace tickets

// The lock is the timer's: whichever of its nodes or interfaces a connection
// opened, the lock lives on one node, the hidraw node of the USB device's
// lowest interface. Open file description locks belong to the node's inode,
// so two nodes of one device (a second made with mknod) or two interfaces
// would otherwise have two locks.
struct InterfaceLock {
    tickets::Queue queue;
};

namespace {

// The last component of a path.
std::string_view BaseName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsHidrawName(std::string_view name)
{
    return name.size() > 6 && name.starts_with("hidraw") &&
           name.find_first_not_of("0123456789", 6) == std::string_view::npos;
}

// The device number sysfs gives a hidraw device ("243:1").
bool SysfsDeviceNumber(std::string_view name, dev_t *number)
{
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "/sys/class/hidraw/%.*s/dev", static_cast<int>(name.size()),
                  name.data());
    FILE *file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    unsigned major = 0;
    unsigned minor = 0;
    const bool read = std::fscanf(file, "%u:%u", &major, &minor) == 2;
    std::fclose(file);
    *number = makedev(major, minor);
    return read;
}

// The hidraw name of a node: by its device number for a device node, by its
// own name for anything else (the stage's emulated nodes are FUSE files).
bool HidrawName(const char *node, const struct stat &status, char (&name)[NAME_MAX + 1])
{
    char resolved[PATH_MAX];
    std::string_view found;
    if (S_ISCHR(status.st_mode)) {
        char link[64];
        std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u", major(status.st_rdev), minor(status.st_rdev));
        if (realpath(link, resolved) == nullptr)
            return false;
        found = BaseName(resolved);
    } else {
        found = BaseName(node);
    }
    if (!IsHidrawName(found) || found.size() > NAME_MAX)
        return false;
    std::memcpy(name, found.data(), found.size());
    name[found.size()] = '\0';
    return true;
}

// Where a hidraw device sits in sysfs: its USB device's folder and its USB
// interface's configuration and number. False for one that is not on USB.
struct Place {
    char usbDevice[PATH_MAX];
    unsigned config;
    unsigned number;
};

bool PlaceOf(std::string_view name, Place &place)
{
    char link[PATH_MAX];
    std::snprintf(link, sizeof link, "/sys/class/hidraw/%.*s", static_cast<int>(name.size()), name.data());
    char resolved[PATH_MAX];
    if (realpath(link, resolved) == nullptr)
        return false;
    for (std::string_view rest = resolved; !rest.empty();) {
        const std::size_t cut = rest.rfind('/');
        if (cut == std::string_view::npos)
            return false;
        const std::string_view component = rest.substr(cut + 1);
        rest = rest.substr(0, cut);
        if (!IsUsbInterfaceName(component))
            continue;
        const std::string_view numbers = component.substr(component.find(':') + 1);
        place.config = static_cast<unsigned>(std::strtoul(std::string(numbers).c_str(), nullptr, 10));
        place.number = static_cast<unsigned>(
            std::strtoul(std::string(numbers.substr(numbers.find('.') + 1)).c_str(), nullptr, 10));
        std::snprintf(place.usbDevice, sizeof place.usbDevice, "%.*s", static_cast<int>(rest.size()),
                      rest.data());
        return true;
    }
    return false;
}

// The hidraw name of the lowest interface of the USB device that `name`
// sits on; `name` itself when it is on no USB device.
void LowestInterface(const char *name, char (&lowest)[NAME_MAX + 1])
{
    std::snprintf(lowest, sizeof lowest, "%s", name);
    Place own{};
    if (!PlaceOf(name, own))
        return;
    DIR *all = opendir("/sys/class/hidraw");
    if (all == nullptr)
        return;
    Place best = own;
    unsigned long bestNumber = std::strtoul(name + 6, nullptr, 10);
    while (const dirent *entry = readdir(all)) {
        const std::string_view other = entry->d_name;
        Place place{};
        if (!IsHidrawName(other) || !PlaceOf(other, place) ||
            std::strcmp(place.usbDevice, own.usbDevice) != 0)
            continue;
        const unsigned long number = std::strtoul(entry->d_name + 6, nullptr, 10);
        if (std::tie(place.config, place.number, number) < std::tie(best.config, best.number, bestNumber)) {
            best = place;
            bestNumber = number;
            std::snprintf(lowest, sizeof lowest, "%s", entry->d_name);
        }
    }
    closedir(all);
}

// The node the timer's lock lives on: /dev/<the lowest interface's hidraw
// name>, when it is the same device as sysfs says (a device node of that
// device number; for a node that is no device node, one of the same kind).
// Otherwise the node itself.
void LockNode(const char *node, char (&lockNode)[PATH_MAX])
{
    std::snprintf(lockNode, sizeof lockNode, "%s", node);
    struct stat own {};
    char name[NAME_MAX + 1];
    if (stat(node, &own) != 0 || !HidrawName(node, own, name))
        return;
    char lowest[NAME_MAX + 1];
    LowestInterface(name, lowest);
    char candidate[PATH_MAX];
    std::snprintf(candidate, sizeof candidate, "/dev/%s", lowest);
    struct stat found {};
    if (stat(candidate, &found) != 0)
        return;
    if (S_ISCHR(own.st_mode)) {
        dev_t number = 0;
        if (!S_ISCHR(found.st_mode) || !SysfsDeviceNumber(lowest, &number) || found.st_rdev != number)
            return;
    } else if (!S_ISREG(found.st_mode) || !S_ISREG(own.st_mode)) {
        return;
    }
    std::snprintf(lockNode, sizeof lockNode, "%s", candidate);
}

} // namespace

InterfaceLock *OpenLock(const char *path, Handle /*writer*/, OpenFailure *failure)
{
    const char *node = HidapiPath(path);
    char lockNode[PATH_MAX];
    LockNode(node, lockNode);
    // Write access, so that only who may write the timer can hold it: a
    // descriptor of the lock's own, whose open file description the locks
    // belong to. Where the lowest interface's node refuses a user whom this
    // one admits, the lock falls back to this node.
    int fd = open(lockNode, O_WRONLY | O_CLOEXEC);
    if (fd < 0 && std::strcmp(lockNode, node) != 0)
        fd = open(node, O_WRONLY | O_CLOEXEC);
    const int error = errno;
    if (fd < 0) {
        tickets::SetFailure(failure, error);
        return nullptr;
    }
    auto *lock = new (std::nothrow) InterfaceLock{};
    if (lock == nullptr) {
        close(fd);
        if (failure != nullptr) {
            failure->problem = OpenProblem::Other;
            failure->SetReason("out of memory");
        }
        return nullptr;
    }
    lock->queue.fd = fd;
    return lock;
}

// A write lock has no timed wait, and a library must not use signals to end
// a blocking one: the queue polls instead.
LockWait TakeLock(InterfaceLock *lock, int timeoutMs, OpenFailure *failure)
{
    return tickets::Take(lock->queue, timeoutMs, failure);
}

void ReleaseLock(InterfaceLock *lock) { tickets::Release(lock->queue); }

// Closing the only descriptor of the open also drops its locks.
void CloseLock(InterfaceLock *lock)
{
    if (lock == nullptr)
        return;
    close(lock->queue.fd);
    delete lock;
}

// The descriptor's open file description is the parent's as well: closing
// this copy of it keeps the parent's locks, which an unlock would drop.
void ForsakeLock(InterfaceLock *lock) { CloseLock(lock); }

} // namespace ostrid::hid
