// HID access through SetupAPI and the file functions on Windows.
#include "HidPort.h"

#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace ostrid::hid {

namespace {

// GUID_DEVINTERFACE_HID, spelled out so the build needs no hid.lib.
const GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

struct InfoSetDeleter {
    void operator()(HDEVINFO set) const { SetupDiDestroyDeviceInfoList(set); }
};
using InfoSet = std::unique_ptr<std::remove_pointer_t<HDEVINFO>, InfoSetDeleter>;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// Calls visit(path) for every present HID interface until it returns false.
template <typename Visit> void ForEachInterfacePath(Visit visit)
{
    InfoSet set(
        SetupDiGetClassDevsA(&kHidInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (set.get() == INVALID_HANDLE_VALUE) {
        set.release();
        return;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);

    for (DWORD index = 0;
         SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kHidInterfaceClass, index, &interfaceData);
         ++index) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set.get(), &interfaceData, nullptr, 0, &required, nullptr);
        // Zero-filled and five bytes longer than asked, so the path always ends
        // in a terminator even when the size query failed.
        std::unique_ptr<void, FreeDeleter> buffer(std::calloc(1, required + 5));
        if (!buffer)
            continue;
        auto *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer.get());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set.get(), &interfaceData, detail, required, &required,
                                              nullptr))
            continue;
        if (!visit(static_cast<const char *>(detail->DevicePath)))
            break;
    }
}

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

// The product and serial texts come from hid.dll, loaded only for a listing so
// that the library itself imports nothing beyond SetupAPI and the kernel.
class HidStrings {
  public:
    using Query = BOOLEAN(__stdcall *)(HANDLE, PVOID, ULONG);

    HidStrings() : module_(LoadLibraryA("hid.dll"))
    {
        if (module_ != nullptr) {
            product = reinterpret_cast<Query>(
                reinterpret_cast<void *>(GetProcAddress(module_, "HidD_GetProductString")));
            serial = reinterpret_cast<Query>(
                reinterpret_cast<void *>(GetProcAddress(module_, "HidD_GetSerialNumberString")));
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
    Query serial = nullptr;

  private:
    HMODULE module_;
};

OpenProblem ProblemOf(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return OpenProblem::NoPermission;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
        return OpenProblem::Gone;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return OpenProblem::Busy;
    default:
        return OpenProblem::Other;
    }
}

// The system's own text for an error code, without its line break.
std::string SystemMessage(DWORD error)
{
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty())
        message = "system error " + std::to_string(error);
    return message;
}

} // namespace

void EnumerateInterfaces(InterfaceVisitor visit, void *context)
{
    ForEachInterfacePath([&](const char *path) { return visit(path, context); });
}

void DescribeInterfaces(InterfaceInfoVisitor visit, void *context)
{
    const HidStrings strings;
    ForEachInterfacePath([&](const char *path) {
        const std::optional<std::string> product = strings.Get(path, strings.product);
        const std::optional<std::string> serial = strings.Get(path, strings.serial);
        const InterfaceInfo info{path,
                                 path,
                                 IdAfter(path, "vid_"),
                                 IdAfter(path, "pid_"),
                                 product ? product->c_str() : nullptr,
                                 serial ? serial->c_str() : nullptr};
        return visit(info, context);
    });
}

Handle OpenInterface(const char *path, Access access, OpenFailure *failure)
{
    const DWORD rights = access == Access::Write ? GENERIC_WRITE : GENERIC_READ;
    // The read handle is overlapped so that a silent device cannot block a
    // read for ever; the write handle stays synchronous.
    const DWORD flags = access == Access::Read ? FILE_FLAG_OVERLAPPED : 0;
    HANDLE handle =
        CreateFileA(path, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        return handle;
    if (failure != nullptr) {
        const DWORD error = GetLastError();
        failure->problem = ProblemOf(error);
        failure->reason = SystemMessage(error);
    }
    return nullptr;
}

int WriteReport(Handle handle, const std::uint8_t *report)
{
    DWORD written = 0;
    WriteFile(static_cast<HANDLE>(handle), report, kReportBytes, &written, nullptr);
    return static_cast<int>(written);
}

int ReadReport(Handle handle, std::uint8_t *report, int timeoutMs)
{
    HANDLE file = static_cast<HANDLE>(handle);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr)
        return 0;
    DWORD received = 0;
    if (!ReadFile(file, report, kReportBytes, &received, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            CloseHandle(overlapped.hEvent);
            return 0;
        }
        if (WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
            CancelIo(file);
        // Waits for the cancellation too, so the buffer is free on return.
        if (!GetOverlappedResult(file, &overlapped, &received, TRUE))
            received = 0;
    }
    CloseHandle(overlapped.hEvent);
    return static_cast<int>(received);
}

void CloseInterface(Handle handle)
{
    if (handle != nullptr)
        CloseHandle(static_cast<HANDLE>(handle));
}

} // namespace ostrid::hid
