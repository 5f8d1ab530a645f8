// HID access through hidapi (hidraw backend) for every platform but Windows.
#include "HidPort.h"
#include "HidrawNode.h"

#include "DeviceIdentity.h"

#include "backend/PosixSupport.h"

#include <hidapi/hidapi.h>

#include <limits.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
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

hid_device *Device(Handle handle) { return static_cast<hid_device *>(handle); }

long long MonotonicMs() { return MonotonicNs() / 1'000'000; }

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

// Copies `text` into a fixed buffer, cut to fit.
template <std::size_t N> void CopyText(char (&into)[N], std::string_view text)
{
    const std::size_t count = std::min(text.size(), N - 1);
    std::memcpy(into, text.data(), count);
    into[count] = '\0';
}

// The USB port of a hidraw node, as the kernel names the USB device it sits
// on: the USB interface nearest above the node's HID device in sysfs. The
// same while the timer stays in its socket, whatever node number it gets.
// Empty for a node that is not on USB.
template <std::size_t N> void UsbPort(const char *node, char (&port)[N])
{
    port[0] = '\0';
    const char *slash = std::strrchr(node, '/');
    const std::string_view name = slash != nullptr ? slash + 1 : node;
    if (!name.starts_with("hidraw") || name.find('/') != std::string_view::npos)
        return;
    char link[PATH_MAX];
    std::snprintf(link, sizeof link, "/sys/class/hidraw/%.*s/device", static_cast<int>(name.size()),
                  name.data());
    char resolved[PATH_MAX];
    if (realpath(link, resolved) == nullptr)
        return;
    for (std::string_view rest = resolved; !rest.empty();) {
        const std::size_t cut = rest.rfind('/');
        const std::string_view component = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        if (IsUsbInterfaceName(component)) {
            CopyText(port, component.substr(0, component.find(':')));
            return;
        }
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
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

namespace {

void Describe(InterfaceInfoVisitor visit, void *context, bool timersOnly)
{
    const Enumeration list = [] {
        const Utf8Conversion utf8;
        return EnumerateAll();
    }();
    for (const hid_device_info *info = list.get(); info != nullptr; info = info->next) {
        const std::string path = PathText(*info);
        if (timersOnly && !CarriesDeviceId(path.c_str()))
            continue;
        const std::optional<std::string> product = Utf8(info->product_string);
        const std::optional<std::string> serial = Utf8(info->serial_number);
        char port[128];
        UsbPort(info->path != nullptr ? info->path : "", port);
        const InterfaceInfo described{path.c_str(),
                                      info->path != nullptr ? info->path : "",
                                      info->vendor_id,
                                      info->product_id,
                                      product ? product->c_str() : nullptr,
                                      serial ? serial->c_str() : nullptr,
                                      port[0] != '\0' ? port : nullptr};
        if (!visit(described, context))
            break;
    }
}

} // namespace

void DescribeInterfaces(InterfaceInfoVisitor visit, void *context) { Describe(visit, context, false); }

void DescribeTimerInterfaces(InterfaceInfoVisitor visit, void *context) { Describe(visit, context, true); }

const char *SystemPathOf(const char *path) { return HidapiPath(path); }

bool NameInterface(const char *path, InterfaceNames &names)
{
    names.serial[0] = '\0';
    names.port[0] = '\0';
    const char *node = HidapiPath(path);
    const Enumeration list = [] {
        const Utf8Conversion utf8;
        return EnumerateAll();
    }();
    for (const hid_device_info *info = list.get(); info != nullptr; info = info->next) {
        if (info->path == nullptr || std::strcmp(info->path, node) != 0)
            continue;
        if (const std::optional<std::string> serial = Utf8(info->serial_number))
            CopyText(names.serial, *serial);
        UsbPort(node, names.port);
        return true;
    }
    return false;
}

std::size_t EnvironmentText(const char *name, char *text, std::size_t size)
{
    const char *value = std::getenv(name);
    const std::size_t length = value != nullptr ? std::strlen(value) : 0;
    const std::size_t count = std::min(length, size - 1);
    std::memcpy(text, value != nullptr ? value : "", count);
    text[count] = '\0';
    return length;
}

// hidraw opens a node read-write and shares it with other openers; the
// direction only documents the caller's intent.
Handle OpenInterface(const char *path, Access, OpenFailure *failure)
{
    int refusal = 0;
    if (!MayBeHidrawNode(HidapiPath(path), refusal)) {
        if (failure != nullptr) {
            failure->problem = OpenProblem::Other;
            failure->systemError = refusal;
            failure->SetReason("it is not a hidraw device node");
        }
        return nullptr;
    }
    errno = 0;
    hid_device *device = hid_open_path(HidapiPath(path));
    // The errno of the open(2) or ioctl that failed: hidapi's clean-up after
    // it (free, formatting its own message) leaves errno alone.
    const int error = errno;
    if (device == nullptr && failure != nullptr) {
        failure->problem = error != 0 ? ProblemOf(error) : OpenProblem::Other;
        failure->systemError = error;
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
    // hidapi's wait is a poll() that a signal handler of the program's own
    // cuts short with EINTR, which hidapi passes on as a failed read: such a
    // wait goes on for the time that is left.
    const long long deadline = MonotonicMs() + timeoutMs;
    for (int wait = timeoutMs;;) {
        errno = 0;
        // hidapi delivers a report of an unnumbered device without its report
        // id: read the payload behind byte 0 and put the id back.
        const int received = hid_read_timeout(Device(handle), report + 1, kReportBytes - 1, wait);
        if (received > 0) {
            report[0] = 0;
            return received + 1;
        }
        if (received == 0)
            return 0;
        if (errno != EINTR)
            return -1;
        // Cut short when the bound had run out: no report came within it.
        const long long left = deadline - MonotonicMs();
        if (left <= 0)
            return 0;
        wait = static_cast<int>(left);
    }
}

void CloseInterface(Handle handle)
{
    if (handle != nullptr)
        hid_close(Device(handle));
}

int LastSystemError() { return errno; }

void TellOutcome(Outcome outcome, int lockError)
{
    switch (outcome) {
    case Outcome::Sent:
        errno = 0;
        break;
    case Outcome::NotConnected:
        errno = ENOTCONN;
        break;
    case Outcome::Busy:
        errno = EBUSY;
        break;
    case Outcome::LockFailed:
        errno = lockError != 0 ? lockError : ENOLCK;
        break;
    case Outcome::RequestFailed:
    case Outcome::AnswerFailed:
        errno = EIO;
        break;
    case Outcome::NoAnswer:
        errno = ETIMEDOUT;
        break;
    }
}

} // namespace ostrid::hid
