// What Windows tells about each HID interface, for the command-line tool's
// listing. Kept out of the library's own backend: the library needs none of
// it, and its C++ strings would tie the DLL to the C++ runtime.
#include "HidPort.h"

#include "DeviceIdentity.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace ostrid::hid {

namespace {

// The four hex digits after `key` ("vid_" or "pid_") in an interface path,
// either case; 0 when the path has none.
std::uint16_t IdAfter(const char *path, const char *key)
{
    const char *at = path;
    const std::size_t keyLength = std::strlen(key);
    for (; *at != '\0'; ++at)
        if (_strnicmp(at, key, keyLength) == 0)
            break;
    if (*at == '\0')
        return 0;
    char digits[5] = {};
    std::memcpy(digits, at + keyLength, std::min<std::size_t>(4, std::strlen(at + keyLength)));
    char *end = nullptr;
    const unsigned long value = std::strtoul(digits, &end, 16);
    return end == digits + 4 ? static_cast<std::uint16_t>(value) : 0;
}

std::string Utf8(const wchar_t *text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes) - 1);
    return out;
}

// The product text comes from hid.dll, loaded only for a listing so that the
// library itself imports nothing beyond SetupAPI and the kernel; the serial
// and port from the backend's own NameInterface.
class HidStrings {
  public:
    using Query = BOOLEAN(__stdcall *)(HANDLE, PVOID, ULONG);

    // From the system folder only, never a DLL of that name beside the program.
    HidStrings() : module_(LoadLibraryExW(L"hid.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
    {
        if (module_ != nullptr) {
            product = reinterpret_cast<Query>(
                reinterpret_cast<void *>(GetProcAddress(module_, "HidD_GetProductString")));
        }
    }
    ~HidStrings()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    HidStrings(const HidStrings &) = delete;
    HidStrings &operator=(const HidStrings &) = delete;

    // Asks the interface for one text through a handle without access rights,
    // which Windows grants even where another program holds the device.
    std::optional<std::string> Get(const char *path, Query query) const
    {
        if (query == nullptr)
            return std::nullopt;
        HANDLE handle =
            CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return std::nullopt;
        // The longest string a USB device can hold: 126 UTF-16 units.
        wchar_t text[128] = {};
        const bool got = query(handle, text, sizeof text - sizeof(wchar_t)) != FALSE;
        CloseHandle(handle);
        if (!got)
            return std::nullopt;
        return Utf8(text);
    }

    Query product = nullptr;

  private:
    HMODULE module_;
};

} // namespace

namespace {

void Describe(InterfaceInfoVisitor visit, void *context, bool timersOnly)
{
    struct Listing {
        const HidStrings strings;
        InterfaceInfoVisitor visit;
        void *context;
        bool timersOnly;
    } listing{{}, visit, context, timersOnly};
    EnumerateInterfaces(
        [](const char *path, void *data) {
            const Listing &listing = *static_cast<const Listing *>(data);
            if (listing.timersOnly && !CarriesDeviceId(path))
                return true;
            const HidStrings &strings = listing.strings;
            const std::optional<std::string> product = strings.Get(path, strings.product);
            // The serial and the port as the library's choice of timer sees them.
            InterfaceNames names;
            NameInterface(path, names);
            const InterfaceInfo info{path,
                                     path,
                                     IdAfter(path, "vid_"),
                                     IdAfter(path, "pid_"),
                                     product ? product->c_str() : nullptr,
                                     names.serial[0] != '\0' ? names.serial : nullptr,
                                     names.port[0] != '\0' ? names.port : nullptr};
            return listing.visit(info, listing.context);
        },
        &listing);
}

} // namespace

void DescribeInterfaces(InterfaceInfoVisitor visit, void *context) { Describe(visit, context, false); }

void DescribeTimerInterfaces(InterfaceInfoVisitor visit, void *context) { Describe(visit, context, true); }

} // namespace ostrid::hid
