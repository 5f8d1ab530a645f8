// The virtual device's implementation of the platform seam. Reports and events
// are recorded into fixed storage, so a transfer allocates nothing here either.
#include "VirtualHid.h"

#include "DeviceIdentity.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vhid {

namespace {

// Slots are handed out in order and not reused before Reset, so this bounds the opens of a whole
// test, not those open at once. It bounds the locks in the same way.
constexpr int kMaxHandles = 256;
constexpr int kMaxRecords = 4096;
// Input reports a handle keeps unread; later ones are dropped, as hidraw
// drops them once its queue is full.
constexpr int kQueueDepth = 8;

// One opened handle; the Handle given to the caller is this object's address. A slot whose
// interface went away stays open until it is closed, so tests can still see a handle the code
// forgot.
struct Slot {
    bool open = false;
    bool dead = false; // the interface went away while open
    int interfaceIndex = -1;
    ostrid::hid::Access access = ostrid::hid::Access::Write;
    int closeCount = 0;
    // Each handle open for reading gets its own copy of every input report.
    std::array<Payload, kQueueDepth> queue{};
    int queued = 0;

    void Push(const Payload &payload)
    {
        if (open && !dead && access == ostrid::hid::Access::Read && queued < kQueueDepth)
            queue[static_cast<std::size_t>(queued++)] = payload;
    }
    // Needs a queued report, which ReadReport checks first. The rest moves down one place to keep
    // the order of arrival: with three queued, entries 1 and 2 become 0 and 1.
    Payload Pop()
    {
        const Payload front = queue[0];
        std::copy(queue.begin() + 1, queue.begin() + queued, queue.begin());
        --queued;
        return front;
    }
};

struct OpenRefusal {
    int interfaceIndex;
    ostrid::hid::Access access;
    ostrid::hid::OpenProblem problem;
    std::string reason;
};

// The whole state of the virtual device, so that assigning a fresh one resets it. interfaces and
// descriptions run in parallel and must change together. failWrite, raiseAtWrite, failRead and
// shortRead are countdowns: each call lowers them and the one that reaches 0 is hit, so 1 means
// the next call, while the initial 0 drops to -1 and hits nothing.
struct Bus {
    std::vector<std::string> interfaces;
    std::vector<Description> descriptions;
    std::array<Slot, kMaxHandles> slots{};
    int handlesOpened = 0;
    std::array<Report, kMaxRecords> writes{};
    int writeCount = 0;
    std::array<Event, kMaxRecords> events{};
    int eventCount = 0;
    Memory memory{};
    int failWrite = 0;
    int raiseAtWrite = 0;
    int raisedSignal = 0;
    int failRead = 0;
    int shortRead = 0;
    int shortBytes = 0;
    bool silent = false;
    std::vector<OpenRefusal> failOpens;
    int enumerations = 0;
    int described = 0;
    int readCount = 0;
    int lastTimeout = -1;
    bool lockedElsewhere = false;
    ostrid::hid::BusyCause busyCause = ostrid::hid::BusyCause::Held;
    int lockError = 0;
    int raiseWhileWaiting = 0;
    bool lockHeld = false;
    int locksOpened = 0;
    int locksTaken = 0;
    int locksReleased = 0;
    int locksOpen = 0;
    int locksForsaken = 0;
    int lastLockWait = -1;
    int writesOutsideLock = 0;
};

Bus &TheBus()
{
    static Bus bus;
    return bus;
}

// Handles are numbered from 1 in the order of opening, taken from the slot's place in the array.
// The handle must therefore be one OpenInterface returned.
int Number(ostrid::hid::Handle handle)
{
    return static_cast<int>(static_cast<Slot *>(handle) - TheBus().slots.data()) + 1;
}

void Record(EventKind kind, ostrid::hid::Handle handle)
{
    Bus &bus = TheBus();
    // Events past the capacity are dropped without notice; the calls themselves go on working.
    if (bus.eventCount < kMaxRecords)
        bus.events[bus.eventCount++] = {kind, Number(handle), static_cast<Slot *>(handle)->access};
}

} // namespace

// Slots are cleared in place, so a handle from before the reset still points at valid storage but
// counts as closed, until a later open takes that slot again.
void Reset() { TheBus() = Bus{}; }

std::string DevicePath()
{
    return std::string("\\\\?\\hid#") + ostrid::DeviceIdText +
           "#7&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

Description DeviceDescription()
{
    // "vid_" four digits "&pid_" four digits.
    const std::string id = ostrid::DeviceIdText;
    // The vendor's digits start at 4, after "vid_"; the product's at 13, after those four digits
    // and the five characters of "&pid_".
    const auto hex = [&id](std::size_t at) {
        return static_cast<std::uint16_t>(std::stoul(id.substr(at, 4), nullptr, 16));
    };
    return {hex(4), hex(13), "Ostrid Timer", "OT000001", "1-2"};
}

// Differs from DevicePath in the instance part alone, so both carry the timer's id yet are
// distinct interfaces.
std::string SecondDevicePath()
{
    return std::string("\\\\?\\hid#") + ostrid::DeviceIdText +
           "#7&3c5d7e9f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

Description TimerDescription(const std::string &serial, const std::string &port)
{
    Description description = DeviceDescription();
    // Empty text means the device has none: visitors then get a null pointer, not an empty string.
    description.serial = serial.empty() ? std::nullopt : std::optional<std::string>(serial);
    description.port = port.empty() ? std::nullopt : std::optional<std::string>(port);
    return description;
}

int AddInterface(const std::string &path, const Description &description)
{
    TheBus().interfaces.push_back(path);
    TheBus().descriptions.push_back(description);
    // The index is what FailOpen and InterfaceOf speak of. It starts again at 0 after Unplug,
    // which empties the list.
    return static_cast<int>(TheBus().interfaces.size()) - 1;
}

void Plug() { AddInterface(DevicePath(), DeviceDescription()); }

void Unplug()
{
    Bus &bus = TheBus();
    bus.interfaces.clear();
    bus.descriptions.clear();
    // Open handles are marked dead rather than closed: reads and writes on them fail from now on,
    // and a later Plug does not revive them. The caller still has to close them.
    for (Slot &slot : bus.slots)
        if (slot.open)
            slot.dead = true;
}

void SetMemory(const Memory &image) { TheBus().memory = image; }
// Counts from this call on, whatever was written before: 1 fails the next write, 2 the one after
// it. The other n-th settings work alike.
void FailWrite(int nth) { TheBus().failWrite = nth; }
void FailRead(int nth) { TheBus().failRead = nth; }
void RaiseAtWrite(int nth, int signal)
{
    TheBus().raiseAtWrite = nth;
    TheBus().raisedSignal = signal;
}
void ShortRead(int nth, int bytes)
{
    TheBus().shortRead = nth;
    TheBus().shortBytes = bytes;
}
void SetSilent(bool silent) { TheBus().silent = silent; }
void HoldLockElsewhere(bool held, ostrid::hid::BusyCause cause)
{
    TheBus().lockedElsewhere = held;
    TheBus().busyCause = cause;
}
void FailLock(int error) { TheBus().lockError = error; }
void RaiseWhileWaiting(int signal) { TheBus().raiseWhileWaiting = signal; }
void QueueInput(const Payload &payload)
{
    // Offered to all slots; Push turns away those that are closed, dead, open for writing or full.
    for (Slot &slot : TheBus().slots)
        slot.Push(payload);
}
void FailOpen(int interfaceIndex, ostrid::hid::Access access, ostrid::hid::OpenProblem problem,
              const std::string &reason)
{
    // Refusals add up and stay in force until Reset; opening the same interface with the other
    // access is not affected.
    TheBus().failOpens.push_back({interfaceIndex, access, problem, reason});
}

std::vector<Report> Writes()
{
    const Bus &bus = TheBus();
    // A copy of the reports so far, so later writes do not change what a test holds.
    return {bus.writes.begin(), bus.writes.begin() + bus.writeCount};
}

std::vector<Event> Events()
{
    const Bus &bus = TheBus();
    return {bus.events.begin(), bus.events.begin() + bus.eventCount};
}

int WritesOutsideLock() { return TheBus().writesOutsideLock; }
int LocksOpened() { return TheBus().locksOpened; }
int LocksTaken() { return TheBus().locksTaken; }
int LocksReleased() { return TheBus().locksReleased; }
bool LockHeld() { return TheBus().lockHeld; }
int LocksOpen() { return TheBus().locksOpen; }
int LocksForsaken() { return TheBus().locksForsaken; }
int LastLockWaitMs() { return TheBus().lastLockWait; }
// Handle numbers are 1-based as in the events; at() throws for a number outside the table, 0
// included.
int QueuedInput(int handle) { return TheBus().slots.at(handle - 1).queued; }

int CloseCount(int handle) { return TheBus().slots.at(handle - 1).closeCount; }

int OpenHandleCount()
{
    const auto &slots = TheBus().slots;
    return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const Slot &s) { return s.open; }));
}

int HandlesOpened() { return TheBus().handlesOpened; }
int Enumerations() { return TheBus().enumerations; }
int InterfacesDescribed() { return TheBus().described; }
int ReadCount() { return TheBus().readCount; }
int LastReadTimeoutMs() { return TheBus().lastTimeout; }
int InterfaceOf(int handle) { return TheBus().slots.at(handle - 1).interfaceIndex; }

} // namespace vhid

namespace ostrid::hid {

using vhid::TheBus;

void EnumerateInterfaces(InterfaceVisitor visit, void *context)
{
    ++TheBus().enumerations;
    // A copy, so a visitor that opens handles cannot disturb the iteration.
    const std::vector<std::string> paths = TheBus().interfaces;
    for (const std::string &path : paths)
        if (!visit(path.c_str(), context))
            return;
}

namespace {

void Describe(InterfaceInfoVisitor visit, void *context, bool timersOnly)
{
    ++TheBus().enumerations;
    const std::vector<std::string> paths = TheBus().interfaces;
    const std::vector<vhid::Description> descriptions = TheBus().descriptions;
    // The visitor's pointers lead into the local copies above and are good for the length of this
    // call. Interfaces skipped for lacking the timer's id are not counted as described, which lets
    // a test tell how many were really looked at.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (timersOnly && !ostrid::CarriesDeviceId(paths[i].c_str()))
            continue;
        ++TheBus().described;
        const vhid::Description &d = descriptions[i];
        const InterfaceInfo info{paths[i].c_str(),
                                 paths[i].c_str(),
                                 d.vendorId,
                                 d.productId,
                                 d.product ? d.product->c_str() : nullptr,
                                 d.serial ? d.serial->c_str() : nullptr,
                                 d.port ? d.port->c_str() : nullptr};
        if (!visit(info, context))
            return;
    }
}

} // namespace

void DescribeInterfaces(InterfaceInfoVisitor visit, void *context) { Describe(visit, context, false); }

void DescribeTimerInterfaces(InterfaceInfoVisitor visit, void *context) { Describe(visit, context, true); }

// As on Windows, whose paths the virtual device's are.
const char *SystemPathOf(const char *path) { return path; }

bool NameInterface(const char *path, InterfaceNames &names)
{
    // Emptied first, so an unknown path leaves no names of an earlier interface behind.
    names.serial[0] = '\0';
    names.port[0] = '\0';
    const auto &bus = TheBus();
    const auto found = std::find(bus.interfaces.begin(), bus.interfaces.end(), path);
    if (found == bus.interfaces.end())
        return false;
    const vhid::Description &d = bus.descriptions[static_cast<std::size_t>(found - bus.interfaces.begin())];
    // Text longer than the field is cut and still terminated; a missing serial gives empty text.
    std::snprintf(names.serial, sizeof names.serial, "%s", d.serial ? d.serial->c_str() : "");
    std::snprintf(names.port, sizeof names.port, "%s", d.port ? d.port->c_str() : "");
    return true;
}

// The process's own environment, as on POSIX systems.
std::size_t EnvironmentText(const char *name, char *text, std::size_t size)
{
    const char *value = std::getenv(name);
    std::snprintf(text, size, "%s", value != nullptr ? value : "");
    // The full length, even when the text was cut: "abcdef" into 4 bytes stores "abc" and returns
    // 6. An unset variable looks the same as an empty one.
    return value != nullptr ? std::strlen(value) : 0;
}

Handle OpenInterface(const char *path, Access access, OpenFailure *failure)
{
    auto &bus = TheBus();
    const auto refuse = [failure](OpenProblem problem, const std::string &reason) -> Handle {
        if (failure != nullptr) {
            failure->problem = problem;
            failure->SetReason(reason.c_str());
        }
        return nullptr;
    };
    const auto found = std::find(bus.interfaces.begin(), bus.interfaces.end(), path);
    if (found == bus.interfaces.end())
        return refuse(OpenProblem::Gone, "No such device");
    const int index = static_cast<int>(found - bus.interfaces.begin());
    // Checked after the path, so an injected refusal applies to a present interface and an absent
    // one is reported as Gone.
    for (const vhid::OpenRefusal &refusal : bus.failOpens)
        if (refusal.interfaceIndex == index && refusal.access == access)
            return refuse(refusal.problem, refusal.reason);
    if (bus.handlesOpened >= vhid::kMaxHandles)
        return refuse(OpenProblem::Other, "Too many open handles");
    // Taken once nothing can fail any more, so a refused open uses up no handle number and leaves
    // no event.
    vhid::Slot &slot = bus.slots[bus.handlesOpened++];
    slot.open = true;
    slot.interfaceIndex = index;
    slot.access = access;
    vhid::Record(vhid::EventKind::Open, &slot);
    return &slot;
}

int WriteReport(Handle handle, const std::uint8_t *report)
{
    auto &bus = TheBus();
    auto *slot = static_cast<vhid::Slot *>(handle);
    // Recorded before the outcome is known: a failed write shows in Events but not in Writes.
    vhid::Record(vhid::EventKind::Write, handle);
    // The signal comes before the report is taken, so a handler runs while this write has not yet
    // reached the device.
    if (--bus.raiseAtWrite == 0)
        std::raise(bus.raisedSignal);
    // The countdown runs on each call, even one that fails for another reason: after FailWrite(2)
    // the first call leaves 1 and the second reaches 0.
    const bool fail = --bus.failWrite == 0;
    if (fail || !slot->open || slot->dead || slot->access != Access::Write)
        return 0;
    // Past the capacity the report is no longer kept, but the write still succeeds and is
    // answered.
    if (bus.writeCount < vhid::kMaxRecords)
        std::memcpy(bus.writes[bus.writeCount++].data(), report, kReportBytes);
    bus.writesOutsideLock += bus.lockHeld ? 0 : 1;
    // Only the readback commands are answered, and every handle open for
    // reading gets the answer, whoever asked.
    const int command = report[1];
    if ((command == 2 || command == 3) && !bus.silent) {
        vhid::Payload answer{};
        // Command 2 returns the first 64 bytes of the memory, command 3 the 64 after them.
        std::memcpy(answer.data(), bus.memory.data() + (command == 2 ? 0 : 64), 64);
        vhid::QueueInput(answer);
    }
    return kReportBytes;
}

// Returns -1 on failure, 0 when nothing is queued and otherwise the number of bytes stored. It
// does not really wait: the timeout is noted for LastReadTimeoutMs.
int ReadReport(Handle handle, std::uint8_t *report, int timeoutMs)
{
    auto &bus = TheBus();
    auto *slot = static_cast<vhid::Slot *>(handle);
    const bool poll = timeoutMs == 0;
    vhid::Record(poll ? vhid::EventKind::Poll : vhid::EventKind::Read, handle);
    // Polls count towards neither the reads nor the injected failures.
    bool fail = false;
    bool isShort = false;
    if (!poll) {
        ++bus.readCount;
        bus.lastTimeout = timeoutMs;
        fail = --bus.failRead == 0;
        isShort = --bus.shortRead == 0;
    }
    // Judged before the queue, so reports still unread when the device went away are lost.
    if (fail || !slot->open || slot->dead || slot->access != Access::Read)
        return -1;
    // Nothing queued: the wait runs out.
    if (slot->queued == 0)
        return 0;
    // A short read takes the whole report off the queue too; its missing bytes do not come with
    // the next read.
    const vhid::Payload payload = slot->Pop();
    vhid::Report answer{};
    // The 64 payload bytes go behind byte 0, the report number, which stays 0.
    std::memcpy(answer.data() + 1, payload.data(), payload.size());
    const int count = isShort ? bus.shortBytes : kReportBytes;
    std::memcpy(report, answer.data(), static_cast<std::size_t>(count));
    return count;
}

void CloseInterface(Handle handle)
{
    auto *slot = static_cast<vhid::Slot *>(handle);
    vhid::Record(vhid::EventKind::Close, handle);
    // Closing twice shows as a count of 2 instead of failing. Interface and access are kept, so
    // the handle can still be asked about afterwards.
    ++slot->closeCount;
    slot->open = false;
    slot->queued = 0;
}

// One virtual lock for the device; another program's hold is
// HoldLockElsewhere, and a wait for it fails at once rather than after the
// time the taker allows, which is recorded instead.
struct InterfaceLock {
    bool open;
};

InterfaceLock *OpenLock(const char *path, Handle /*writer*/, OpenFailure *failure)
{
    auto &bus = TheBus();
    // Static storage keeps the returned pointers valid and needs no allocation. It is not part of
    // the bus, so Reset leaves it alone; each open sets its entry afresh.
    static std::array<InterfaceLock, vhid::kMaxHandles> locks{};
    if (std::find(bus.interfaces.begin(), bus.interfaces.end(), path) == bus.interfaces.end() ||
        bus.locksOpened >= vhid::kMaxHandles) {
        if (failure != nullptr) {
            failure->problem = OpenProblem::Gone;
            failure->SetReason("No such device");
        }
        return nullptr;
    }
    // Opening does not take the lock; that is left to TakeLock.
    InterfaceLock &lock = locks[static_cast<std::size_t>(bus.locksOpened++)];
    lock.open = true;
    ++bus.locksOpen;
    return &lock;
}

LockWait TakeLock(InterfaceLock *lock, int timeoutMs, OpenFailure *failure)
{
    auto &bus = TheBus();
    bus.lastLockWait = timeoutMs;
    // Cleared before the signal is raised, so a handler or a later call that takes a lock does not
    // raise it again.
    if (bus.raiseWhileWaiting != 0)
        std::raise(std::exchange(bus.raiseWhileWaiting, 0));
    if (bus.lockError != 0) {
        if (failure != nullptr) {
            failure->problem = OpenProblem::Other;
            failure->systemError = bus.lockError;
            failure->SetReason(std::strerror(bus.lockError));
        }
        return LockWait::Failed;
    }
    // A lock this process already holds counts as busy too, so taking it twice without a release
    // fails.
    if (!lock->open || bus.lockedElsewhere || bus.lockHeld) {
        if (failure != nullptr) {
            failure->problem = OpenProblem::Busy;
            failure->systemError = 0;
            failure->busy = bus.busyCause;
            failure->SetReason("held by another program");
        }
        return LockWait::Busy;
    }
    bus.lockHeld = true;
    ++bus.locksTaken;
    return LockWait::Taken;
}

void ReleaseLock(InterfaceLock *)
{
    auto &bus = TheBus();
    // Releasing what is not held is not counted, so the releases cannot outnumber the takes.
    if (bus.lockHeld)
        ++bus.locksReleased;
    bus.lockHeld = false;
}

void CloseLock(InterfaceLock *lock)
{
    // Null and already closed locks are passed over, which keeps the count of open locks right
    // after a second close.
    if (lock == nullptr || !lock->open)
        return;
    // Closing gives up the hold as well, unlike ForsakeLock, which leaves lockHeld as it is.
    ReleaseLock(lock);
    lock->open = false;
    --TheBus().locksOpen;
}

// A child's copy: closed without releasing what the parent holds.
void ForsakeLock(InterfaceLock *lock)
{
    if (lock == nullptr || !lock->open)
        return;
    lock->open = false;
    --TheBus().locksOpen;
    ++TheBus().locksForsaken;
}

int LastSystemError() { return errno; }

// As the POSIX backends do.
void TellOutcome(Outcome outcome, int lockError)
{
    // Indexed by the outcome's numeric value, so the order must follow the enumeration and a new
    // outcome needs an entry. A failed lock passes on its own error instead of the table's.
    static constexpr int kErrors[] = {0, ENOTCONN, EBUSY, 0, EIO, ETIMEDOUT, EIO};
    errno = outcome == Outcome::LockFailed ? lockError : kErrors[static_cast<int>(outcome)];
}

} // namespace ostrid::hid
