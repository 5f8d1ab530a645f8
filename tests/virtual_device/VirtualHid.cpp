// The virtual device's implementation of the platform seam. Reports and events
// are recorded into fixed storage, so a transfer allocates nothing here either.
#include "VirtualHid.h"

#include "DeviceIdentity.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <utility>

namespace vhid {

namespace {

constexpr int kMaxHandles = 256;
constexpr int kMaxRecords = 4096;

struct Slot {
    bool open = false;
    bool dead = false; // the interface went away while open
    int interfaceIndex = -1;
    ostrid::hid::Access access = ostrid::hid::Access::Write;
    int closeCount = 0;
};

struct OpenRefusal {
    int interfaceIndex;
    ostrid::hid::Access access;
    ostrid::hid::OpenProblem problem;
    std::string reason;
};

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
    int readCount = 0;
    int lastTimeout = -1;
    int pendingCommand = 0;
};

Bus &TheBus()
{
    static Bus bus;
    return bus;
}

int Number(ostrid::hid::Handle handle)
{
    return static_cast<int>(static_cast<Slot *>(handle) - TheBus().slots.data()) + 1;
}

void Record(EventKind kind, ostrid::hid::Handle handle)
{
    Bus &bus = TheBus();
    if (bus.eventCount < kMaxRecords)
        bus.events[bus.eventCount++] = {kind, Number(handle), static_cast<Slot *>(handle)->access};
}

} // namespace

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
    const auto hex = [&id](std::size_t at) {
        return static_cast<std::uint16_t>(std::stoul(id.substr(at, 4), nullptr, 16));
    };
    return {hex(4), hex(13), "Ostrid Timer", "OT000001"};
}

int AddInterface(const std::string &path, const Description &description)
{
    TheBus().interfaces.push_back(path);
    TheBus().descriptions.push_back(description);
    return static_cast<int>(TheBus().interfaces.size()) - 1;
}

void Plug() { AddInterface(DevicePath(), DeviceDescription()); }

void Unplug()
{
    Bus &bus = TheBus();
    bus.interfaces.clear();
    bus.descriptions.clear();
    for (Slot &slot : bus.slots)
        if (slot.open)
            slot.dead = true;
}

void SetMemory(const Memory &image) { TheBus().memory = image; }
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
void FailOpen(int interfaceIndex, ostrid::hid::Access access, ostrid::hid::OpenProblem problem,
              const std::string &reason)
{
    TheBus().failOpens.push_back({interfaceIndex, access, problem, reason});
}

std::vector<Report> Writes()
{
    const Bus &bus = TheBus();
    return {bus.writes.begin(), bus.writes.begin() + bus.writeCount};
}

std::vector<Event> Events()
{
    const Bus &bus = TheBus();
    return {bus.events.begin(), bus.events.begin() + bus.eventCount};
}

int CloseCount(int handle) { return TheBus().slots.at(handle - 1).closeCount; }

int OpenHandleCount()
{
    const auto &slots = TheBus().slots;
    return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const Slot &s) { return s.open; }));
}

int HandlesOpened() { return TheBus().handlesOpened; }
int Enumerations() { return TheBus().enumerations; }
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

void DescribeInterfaces(InterfaceInfoVisitor visit, void *context)
{
    ++TheBus().enumerations;
    const std::vector<std::string> paths = TheBus().interfaces;
    const std::vector<vhid::Description> descriptions = TheBus().descriptions;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const vhid::Description &d = descriptions[i];
        const InterfaceInfo info{paths[i].c_str(),
                                 paths[i].c_str(),
                                 d.vendorId,
                                 d.productId,
                                 d.product ? d.product->c_str() : nullptr,
                                 d.serial ? d.serial->c_str() : nullptr};
        if (!visit(info, context))
            return;
    }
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
    for (const vhid::OpenRefusal &refusal : bus.failOpens)
        if (refusal.interfaceIndex == index && refusal.access == access)
            return refuse(refusal.problem, refusal.reason);
    if (bus.handlesOpened >= vhid::kMaxHandles)
        return refuse(OpenProblem::Other, "Too many open handles");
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
    vhid::Record(vhid::EventKind::Write, handle);
    if (--bus.raiseAtWrite == 0)
        std::raise(bus.raisedSignal);
    const bool fail = --bus.failWrite == 0;
    if (fail || !slot->open || slot->dead || slot->access != Access::Write)
        return 0;
    if (bus.writeCount < vhid::kMaxRecords)
        std::memcpy(bus.writes[bus.writeCount++].data(), report, kReportBytes);
    bus.pendingCommand = report[1];
    return kReportBytes;
}

int ReadReport(Handle handle, std::uint8_t *report, int timeoutMs)
{
    auto &bus = TheBus();
    auto *slot = static_cast<vhid::Slot *>(handle);
    vhid::Record(vhid::EventKind::Read, handle);
    ++bus.readCount;
    bus.lastTimeout = timeoutMs;
    const bool fail = --bus.failRead == 0;
    const bool isShort = --bus.shortRead == 0;
    const int command = std::exchange(bus.pendingCommand, 0);
    if (fail || bus.silent || !slot->open || slot->dead || slot->access != Access::Read)
        return 0;
    // Only the readback commands are answered; anything else leaves the
    // device silent and the read times out.
    if (command != 2 && command != 3)
        return 0;
    vhid::Report answer{};
    std::memcpy(answer.data() + 1, bus.memory.data() + (command == 2 ? 0 : 64), 64);
    const int count = isShort ? bus.shortBytes : kReportBytes;
    std::memcpy(report, answer.data(), static_cast<std::size_t>(count));
    return count;
}

void CloseInterface(Handle handle)
{
    auto *slot = static_cast<vhid::Slot *>(handle);
    vhid::Record(vhid::EventKind::Close, handle);
    ++slot->closeCount;
    slot->open = false;
}

} // namespace ostrid::hid
