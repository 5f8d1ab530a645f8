// HID access through hidapi (hidraw backend) for every platform but Windows.
#include "HidPort.h"

#include <hidapi/hidapi.h>

#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace ostrid::hid {

namespace {

struct EnumerationDeleter {
    void operator()(hid_device_info *list) const { hid_free_enumeration(list); }
};

using Enumeration = std::unique_ptr<hid_device_info, EnumerationDeleter>;

// Every HID interface present, whatever its identity.
Enumeration EnumerateAll() { return Enumeration(hid_enumerate(0, 0)); }

// hidapi turns the kernel's UTF-8 texts into its wide strings with mbstowcs,
// which follows the locale: in the "C" locale, the one of a program that
// never calls setlocale, a product text with a single non-ASCII letter comes
// back empty, and under a Latin-1 locale garbled. While it lives, this
// thread converts as UTF-8 whatever the process's locale is.
class Utf8Conversion {
  public:
    Utf8Conversion() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)))
    {
        // Without the locale (a C library that lacks it) hidapi converts as before.
        if (utf8_ != nullptr)
            previous_ = uselocale(utf8_);
    }
    ~Utf8Conversion()
    {
        if (utf8_ == nullptr)
            return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    Utf8Conversion(const Utf8Conversion &) = delete;
    Utf8Conversion &operator=(const Utf8Conversion &) = delete;

  private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};

// Windows interface paths carry "vid_xxxx&pid_xxxx"; hidapi paths do not. The
// prefix puts the identity where the device search looks for it.
std::string PathText(const hid_device_info &info)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x#", info.vendor_id, info.product_id);
    return std::string(prefix) + (info.path != nullptr ? info.path : "");
}

// The hidapi path behind a path text: everything after the prefix's closing '#'.
const char *HidapiPath(const char *pathText)
{
    constexpr std::size_t kPrefixLength = sizeof("hid#vid_0000&pid_0000#") - 1;
    const std::string_view text(pathText);
    if (text.size() < kPrefixLength || text.substr(0, 4) != "hid#")
        return pathText;
    return pathText + kPrefixLength;
}

hid_device *Device(Handle handle) { return static_cast<hid_device *>(handle); }

void AppendUtf8(std::string &out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// hidapi hands out its texts as wide strings: one code point per wchar_t here.
std::optional<std::string> Utf8(const wchar_t *text)
{
    if (text == nullptr)
        return std::nullopt;
    std::string out;
    for (; *text != L'\0'; ++text)
        AppendUtf8(out, static_cast<char32_t>(*text));
    return out;
}

OpenProblem ProblemOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return OpenProblem::NoPermission;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return OpenProblem::Gone;
    case EBUSY:
        return OpenProblem::Busy;
    default:
        return OpenProblem::Other;
    }
}

} // namespace

void EnumerateInterfaces(InterfaceVisitor visit, void *context)
{
    const Enumeration list = EnumerateAll();
    for (const hid_device_info *info = list.get(); info != nullptr; info = info->next) {
        if (!visit(PathText(*info).c_str(), context))
            break;
    }
}

void DescribeInterfaces(InterfaceInfoVisitor visit, void *context)
{
    const Enumeration list = [] {
        const Utf8Conversion utf8;
        return EnumerateAll();
    }();
    for (const hid_device_info *info = list.get(); info != nullptr; info = info->next) {
        const std::string path = PathText(*info);
        const std::optional<std::string> product = Utf8(info->product_string);
        const std::optional<std::string> serial = Utf8(info->serial_number);
        const InterfaceInfo described{
            path.c_str(),     info->path != nullptr ? info->path : "", info->vendor_id,
            info->product_id, product ? product->c_str() : nullptr,    serial ? serial->c_str() : nullptr};
        if (!visit(described, context))
            break;
    }
}

// hidraw opens a node read-write and shares it with other openers; the
// direction only documents the caller's intent.
Handle OpenInterface(const char *path, Access, OpenFailure *failure)
{
    errno = 0;
    hid_device *device = hid_open_path(HidapiPath(path));
    // The errno of the open(2) or ioctl that failed: hidapi's clean-up after
    // it (free, formatting its own message) leaves errno alone.
    const int error = errno;
    if (device == nullptr && failure != nullptr) {
        failure->problem = error != 0 ? ProblemOf(error) : OpenProblem::Other;
        failure->SetReason(error != 0 ? std::strerror(error) : "hidapi could not open it");
    }
    return device;
}

int WriteReport(Handle handle, const std::uint8_t *report)
{
    const int written = hid_write(Device(handle), report, kReportBytes);
    return written > 0 ? written : 0;
}

int ReadReport(Handle handle, std::uint8_t *report, int timeoutMs)
{
    // hidapi delivers a report of an unnumbered device without its report id:
    // read the payload behind byte 0 and put the id back.
    const int received = hid_read_timeout(Device(handle), report + 1, kReportBytes - 1, timeoutMs);
    if (received <= 0)
        return received < 0 ? -1 : 0;
    report[0] = 0;
    return received + 1;
}

void CloseInterface(Handle handle)
{
    if (handle != nullptr)
        hid_close(Device(handle));
}

// An advisory lock on the hidraw node itself: flock locks taken through
// different opens of one node exclude each other across processes. hidapi
// keeps its descriptors to itself, so the lock has an open of its own.
struct InterfaceLock {
    int node;
};

namespace {

long long MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Short enough that a waiter starts soon after a program of a few
// milliseconds ends, long enough to cost nothing while it waits.
constexpr long kLockPollNs = 2'000'000;

} // namespace

InterfaceLock *OpenLock(const char *path, OpenFailure *failure)
{
    const int node = open(HidapiPath(path), O_RDONLY | O_CLOEXEC);
    const int error = errno;
    if (node >= 0) {
        if (auto *lock = new (std::nothrow) InterfaceLock{node})
            return lock;
        close(node);
    }
    if (failure != nullptr) {
        failure->problem = node < 0 ? ProblemOf(error) : OpenProblem::Other;
        failure->SetReason(node < 0 ? std::strerror(error) : "out of memory");
    }
    return nullptr;
}

namespace {

// Waiters mark themselves with a shared lock on the node's first byte. It is
// an open file description lock, a kind apart from flock's, so the two never
// meet; it goes with the descriptor, also when its process dies.
void MarkWaiting(int node, bool waiting)
{
    struct flock mark {};
    mark.l_type = waiting ? F_RDLCK : F_UNLCK;
    mark.l_whence = SEEK_SET;
    mark.l_len = 1;
    fcntl(node, F_OFD_SETLK, &mark);
}

bool OthersWaiting(int node)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_len = 1;
    return fcntl(node, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

enum class Attempt { Taken, Held, Failed };

Attempt TryLock(int node)
{
    for (;;) {
        if (flock(node, LOCK_EX | LOCK_NB) == 0)
            return Attempt::Taken;
        if (errno != EINTR)
            return errno == EWOULDBLOCK ? Attempt::Held : Attempt::Failed;
    }
}

} // namespace

// flock has no timed wait, and a library must not use signals to end a
// blocking one: it polls instead. A command that finds others waiting lets
// them go first; otherwise a program sending back to back would take the
// lock again between two looks of a waiter, and hold it off for good.
bool TakeLock(InterfaceLock *lock, int timeoutMs)
{
    const long long deadline = MonotonicMs() + timeoutMs;
    if (!OthersWaiting(lock->node)) {
        const Attempt first = TryLock(lock->node);
        if (first != Attempt::Held)
            return first == Attempt::Taken;
    }
    MarkWaiting(lock->node, true);
    Attempt attempt = Attempt::Held;
    while (attempt == Attempt::Held && MonotonicMs() < deadline) {
        const timespec pause{0, kLockPollNs};
        nanosleep(&pause, nullptr);
        attempt = TryLock(lock->node);
    }
    MarkWaiting(lock->node, false);
    return attempt == Attempt::Taken;
}

void ReleaseLock(InterfaceLock *lock) { flock(lock->node, LOCK_UN); }

// Closing the only descriptor of the open also drops its flock.
void CloseLock(InterfaceLock *lock)
{
    if (lock == nullptr)
        return;
    close(lock->node);
    delete lock;
}

} // namespace ostrid::hid
