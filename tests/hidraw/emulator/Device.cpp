/*
 * Plays the kernel's side of one hidraw node: opens, writes, reads, polls and ioctls come in by
 * handle number, all but the polls are recorded, and failures go back as negative errno values.
 * Write checks a report and, for the two readback commands, queues an answer for every open
 * handle; Events shows whether a handle's queue holds something, and Read drains it. Running
 * counts of writes, reads and reports pick the call that an injected failure hits. Once gone_ is
 * set it stays set. Nothing here locks, so callers must serialise their calls on one device.
 */
#include "Device.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace emuhid {

namespace {

constexpr std::size_t kPayload = 64;
// The hidraw driver's queue per open handle; later reports are dropped.
constexpr std::size_t kQueueDepth = 64;

std::string HexText(const std::uint8_t *bytes, std::size_t count)
{
    std::string text;
    char byte[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

std::string Token(char kind, int handle, bool failed = false)
{
    return kind + std::to_string(handle) + (failed ? "!" : "");
}

// A string ioctl of the hidraw driver: as much of the text and its
// terminator as fits, and that count as the result.
int CopyText(const std::string &text, void *data, unsigned size)
{
    // A text that does not fit loses its terminator: 10 characters put 11 bytes into a 256-byte
    // buffer, but just the first 4 characters into a 4-byte one.
    const unsigned count = std::min(static_cast<unsigned>(text.size()) + 1, size);
    std::memcpy(data, text.c_str(), count);
    return static_cast<int>(count);
}

} // namespace

// Keeps references to the interface and the recorder, so both must outlive the device; the
// behaviour is copied.
Device::Device(const Interface &interface, const Behaviour &behaviour, Recorder &recorder,
               std::function<void()> unplug)
    : interface_(interface), behaviour_(behaviour), recorder_(recorder), unplug_(std::move(unplug))
{
}

int Device::Open(int accessMode)
{
    if (behaviour_.refuseOpen || gone_) {
        recorder_.Line("O!", gone_ ? "gone" : "refused");
        return gone_ ? -ENODEV : -EACCES;
    }
    const int handle = ++handles_;
    // Write hands answers to the queues that exist, so the empty one has to be made here for the
    // handle to receive any.
    input_[handle];
    const char *mode = accessMode == O_RDWR ? "rw" : accessMode == O_WRONLY ? "w" : "r";
    recorder_.Line(Token('O', handle), mode);
    return handle;
}

int Device::Write(int handle, const std::uint8_t *data, std::size_t size)
{
    // The FUSE write callback holds the timer's lock through this sleep, so other calls on the
    // timer and an unplug on command wait as well.
    if (behaviour_.writeDelayUs > 0)
        usleep(static_cast<useconds_t>(behaviour_.writeDelayUs));
    ++writes_;
    if (gone_) {
        recorder_.Line(Token('W', handle, true), "gone");
        return -ENODEV;
    }
    // Counted before the checks below, so a write that fails by injection or is malformed uses up
    // a number too. Counts start at 1, so an unplugAt of 0 never matches. With 2, a first write of
    // command 2 passes as report 1, and its answer, report 2, triggers the unplug.
    if (++reports_ == behaviour_.unplugAt) {
        Unplug();
        recorder_.Line(Token('W', handle, true), "gone");
        return -ENODEV;
    }
    if (writes_ == behaviour_.failWrite) {
        recorder_.Line(Token('W', handle, true), "injected");
        return -EIO;
    }
    // The descriptor declares no report ids: a write is id 0 and 64 bytes of
    // payload, and the id never reaches the device.
    if (size != kPayload + 1 || data[0] != 0) {
        recorder_.Line(Token('W', handle, true), "malformed " + HexText(data, size));
        return -EINVAL;
    }
    const std::uint8_t *payload = data + 1;
    recorder_.Line(Token('W', handle), HexText(payload, kPayload));

    // Commands 2 and 3 ask for the first and the second half of the memory.
    const std::uint8_t command = payload[0];
    if ((command == 2 || command == 3) && !behaviour_.silent) {
        // One answer is one report, however many handles receive it. If it triggers the unplug,
        // nothing is queued, yet the write still returns 65 because its own report got through.
        if (++reports_ == behaviour_.unplugAt) {
            Unplug();
        } else {
            std::array<std::uint8_t, kPayload> answer{};
            std::memcpy(answer.data(), behaviour_.memory.data() + (command == 2 ? 0 : kPayload), kPayload);
            for (auto &[open, queue] : input_)
                if (queue.size() < kQueueDepth)
                    queue.push_back(answer);
        }
    }
    return static_cast<int>(size);
}

int Device::Read(int handle, std::uint8_t *data, std::size_t size)
{
    ++reads_;
    if (gone_) {
        recorder_.Line(Token('R', handle, true), "gone");
        return -EIO;
    }
    auto &queue = input_[handle];
    if (reads_ == behaviour_.failRead) {
        // The injected failure uses up the waiting report, so a retry gets the one after it or
        // finds the queue empty.
        if (!queue.empty())
            queue.pop_front();
        recorder_.Line(Token('R', handle, true), "injected");
        return -EIO;
    }
    // hidapi polls before it reads, so an empty queue here means a caller
    // that did not: answer as a non-blocking node would.
    if (queue.empty()) {
        recorder_.Line(Token('R', handle, true), "empty");
        return -EAGAIN;
    }
    const std::array<std::uint8_t, kPayload> report = queue.front();
    queue.pop_front();
    // A smaller buffer gets the front of the report and the rest is lost, though the record shows
    // all 64 bytes.
    const std::size_t count = std::min(size, kPayload);
    std::memcpy(data, report.data(), count);
    recorder_.Line(Token('R', handle), HexText(report.data(), kPayload));
    return static_cast<int>(count);
}

unsigned Device::Events(int handle) const
{
    if (gone_)
        return POLLOUT | POLLWRNORM | POLLERR | POLLHUP;
    const auto queue = input_.find(handle);
    const bool queued = queue != input_.end() && !queue->second.empty();
    return POLLOUT | POLLWRNORM | (queued ? static_cast<unsigned>(POLLIN | POLLRDNORM) : 0u);
}

int Device::Ioctl(int handle, unsigned command, void *data)
{
    const unsigned size = _IOC_SIZE(command);
    // The string ioctls carry the caller's buffer length inside the command number, so they are
    // matched by type and number alone; the fixed-size ones are compared whole.
    const auto is = [command](unsigned other) {
        return _IOC_TYPE(command) == 'H' && _IOC_NR(command) == _IOC_NR(other);
    };
    std::string name;
    int result = -ENOTTY;
    if (command == HIDIOCGRDESCSIZE) {
        name = "GRDESCSIZE";
        *static_cast<int *>(data) = static_cast<int>(interface_.descriptor.size());
        result = 0;
    } else if (command == HIDIOCGRDESC) {
        name = "GRDESC";
        auto *descriptor = static_cast<hidraw_report_descriptor *>(data);
        std::memset(descriptor, 0, sizeof *descriptor);
        descriptor->size = static_cast<__u32>(interface_.descriptor.size());
        std::memcpy(descriptor->value, interface_.descriptor.data(), interface_.descriptor.size());
        result = 0;
    } else if (command == HIDIOCGRAWINFO) {
        name = "GRAWINFO";
        auto *info = static_cast<hidraw_devinfo *>(data);
        info->bustype = BUS_USB;
        info->vendor = static_cast<__s16>(interface_.vendor);
        info->product = static_cast<__s16>(interface_.product);
        result = 0;
    } else if (is(HIDIOCGRAWNAME(0))) {
        name = "GRAWNAME";
        result = CopyText(HidName(interface_), data, size);
    } else if (is(HIDIOCGRAWPHYS(0))) {
        name = "GRAWPHYS";
        result = CopyText(std::string("usb-0000:00:14.0-") + (interface_.port + 2) + "/input0", data, size);
    } else if (is(HIDIOCGRAWUNIQ(0))) {
        name = "GRAWUNIQ";
        result = CopyText(interface_.serial, data, size);
    } else {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", command);
        name = code;
    }
    // Overrides the result worked out above but not the name, so the record still tells which
    // ioctl was asked for.
    if (behaviour_.notHidraw || gone_)
        result = gone_ ? -ENODEV : -ENOTTY;
    recorder_.Line(Token('I', handle, result < 0), name);
    return result;
}

void Device::Close(int handle)
{
    input_.erase(handle);
    recorder_.Line(Token('C', handle));
}

void Device::PullOut()
{
    if (!gone_)
        Unplug();
}

void Device::Unplug()
{
    // Both callers make sure that gone_ is still false, which keeps unplug_ to a single run.
    gone_ = true;
    for (auto &[open, queue] : input_)
        queue.clear();
    // Recorded once the node and its sysfs entries are gone: a reader that
    // sees the line finds the timer unplugged.
    unplug_();
    recorder_.Line("U");
}

} // namespace emuhid
