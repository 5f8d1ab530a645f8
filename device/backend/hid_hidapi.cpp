// HID access through hidapi (hidraw backend) for every platform but Windows.
#include "HidPort.h"

#include <hidapi/hidapi.h>

#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
        return 0;
    report[0] = 0;
    return received + 1;
}

void CloseInterface(Handle handle)
{
    if (handle != nullptr)
        hid_close(Device(handle));
}

} // namespace ostrid::hid
