// HID access through SetupAPI and the file functions on Windows.
#include "HidPort.h"

#include "WindowsInterfaces.h"
#include "backend/WindowsSupport.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Calls visit(path, set, device) for every present HID interface until it
// returns false; `device` is the interface's device in the information set.
template <typename Visit> void ForEachInterface(Visit visit)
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
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailA(set.get(), &interfaceData, detail, required, &required,
                                              &device))
            continue;
        if (!visit(static_cast<const char *>(detail->DevicePath), device.DevInst))
            break;
    }
}

template <typename Visit> void ForEachInterfacePath(Visit visit)
{
    ForEachInterface([&](const char *path, DEVINST) { return visit(path); });
}

// UTF-16 into a fixed UTF-8 buffer of `size` bytes; whole characters only,
// empty (and false) when the text does not fit.
bool CopyUtf8(char *into, std::size_t size, const wchar_t *text)
{
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, into, static_cast<int>(size), nullptr, nullptr) != 0)
        return true;
    into[0] = '\0';
    return false;
}
template <std::size_t N> void CopyUtf8(char (&into)[N], const wchar_t *text) { CopyUtf8(into, N, text); }

} // namespace

HidStrings::HidStrings() : module_(LoadLibraryExW(L"hid.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
{
    if (module_ == nullptr)
        return;
    serial_ = reinterpret_cast<Query>(reinterpret_cast<void *>(
        GetProcAddress(static_cast<HMODULE>(module_), "HidD_GetSerialNumberString")));
    product_ = reinterpret_cast<Query>(
        reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module_), "HidD_GetProductString")));
}

HidStrings::~HidStrings()
{
    if (module_ != nullptr)
        FreeLibrary(static_cast<HMODULE>(module_));
}

void HidStrings::Ask(const char *path, char (&serial)[kSerialBytes], char *product,
                     std::size_t productSize) const
{
    serial[0] = '\0';
    if (product != nullptr)
        product[0] = '\0';
    HANDLE handle =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    // The longest string a USB device can hold: 126 UTF-16 units.
    wchar_t text[128] = {};
    if (serial_ != nullptr && serial_(handle, text, sizeof text - sizeof(wchar_t)))
        CopyUtf8(serial, kSerialBytes, text);
    wchar_t productText[128] = {};
    if (product != nullptr && product_ != nullptr &&
        product_(handle, productText, sizeof productText - sizeof(wchar_t)))
        CopyUtf8(product, productSize, productText);
    CloseHandle(handle);
}

namespace {

// The location paths of a device node, a list of strings ending in an
// empty one; empty when it has none.
template <std::size_t N> void LocationPathsOf(DEVINST device, wchar_t (&paths)[N])
{
    paths[0] = L'\0';
    ULONG size = sizeof paths - 2 * sizeof(wchar_t);
    ULONG type = 0;
    if (CM_Get_DevNode_Registry_PropertyW(device, CM_DRP_LOCATION_PATHS, &type, paths, &size, 0) !=
        CR_SUCCESS)
        paths[0] = L'\0';
    paths[N - 1] = L'\0';
    paths[N - 2] = L'\0';
}

} // namespace

void PortOfNode(unsigned long node, char (&port)[kPortBytes])
{
    port[0] = '\0';
    // The interface's device node, its parent and, for an interface of a
    // composite device, the device above that.
    wchar_t paths[kPortAncestors][512];
    const wchar_t *chain[kPortAncestors] = {};
    DEVINST device = static_cast<DEVINST>(node);
    int count = 0;
    for (; count < kPortAncestors; ++count) {
        LocationPathsOf(device, paths[count]);
        chain[count] = paths[count];
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) {
            ++count;
            break;
        }
        device = parent;
    }
    const int chosen = PortAncestor(chain, count);
    if (chosen >= 0)
        CopyUtf8(port, kPortBytes, chain[chosen]);
}

namespace {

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

} // namespace

// The system's own text for an error code, without its line break, in
// UTF-8: FormatMessageA would give it in the ANSI code page, which turns a
// localized system's "Accès refusé." into bytes that are not UTF-8.
void SetSystemMessage(OpenFailure &failure, DWORD error)
{
    wchar_t wide[sizeof failure.reason] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, wide, sizeof wide / sizeof wide[0], nullptr);
    while (length > 0 && (wide[length - 1] == L'\n' || wide[length - 1] == L'\r' || wide[length - 1] == L' '))
        wide[--length] = L'\0';
    char text[sizeof failure.reason] = {};
    // Whole characters only: a text too long for the buffer falls back to the
    // number, as a text the system has none for does.
    if (length == 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr) == 0)
        std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(error));
    failure.SetReason(text);
}

void EnumerateInterfaces(InterfaceVisitor visit, void *context)
{
    ForEachInterfacePath([&](const char *path) { return visit(path, context); });
}

namespace {

// The device node of one interface, looked up by its path; false when it
// is not present.
bool NodeOf(const char *path, DEVINST &node)
{
    wchar_t widePath[1024] = {};
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, widePath, 1024) != 0) {
        InfoSet set(SetupDiCreateDeviceInfoList(&kHidInterfaceClass, nullptr));
        if (set.get() == INVALID_HANDLE_VALUE)
            set.release();
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        // The path that was asked for fits, as it came in widePath.
        alignas(SP_DEVICE_INTERFACE_DETAIL_DATA_W) BYTE detailBuffer[sizeof(DWORD) + sizeof widePath];
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(detailBuffer);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (set && SetupDiOpenDeviceInterfaceW(set.get(), widePath, 0, &interfaceData)) {
            // An interface of an unplugged device is still registered, but
            // not active.
            if ((interfaceData.Flags & SPINT_ACTIVE) == 0)
                return false;
            if (SetupDiGetDeviceInterfaceDetailW(set.get(), &interfaceData, detail, sizeof detailBuffer,
                                                 nullptr, &device)) {
                node = device.DevInst;
                return true;
            }
        }
    }
    // Wine opens no interface by its path: there the interfaces are
    // enumerated until it comes.
    bool found = false;
    ForEachInterface([&](const char *present, DEVINST device) {
        // Interface paths are case-insensitive.
        if (lstrcmpiA(present, path) != 0)
            return true;
        node = device;
        found = true;
        return false;
    });
    return found;
}

} // namespace

// The interface path is the system's name itself.
const char *SystemPathOf(const char *path) { return path; }

bool NameInterface(const char *path, InterfaceNames &names)
{
    names.serial[0] = '\0';
    names.port[0] = '\0';
    DEVINST node = 0;
    if (!NodeOf(path, node))
        return false;
    const HidStrings strings;
    strings.Ask(path, names.serial, nullptr, 0);
    PortOfNode(node, names.port);
    return true;
}

void ForEachInterfaceNode(InterfaceNodeVisitor visit, void *context)
{
    ForEachInterface([&](const char *path, DEVINST node) { return visit(path, node, context); });
}

// The device instance ID of the USB device an interface belongs to: the
// first device above its HID collection that is neither a HID collection
// nor one interface of a composite device ("USB\\VID_1209&PID_0001\\OT-000001").
// Where the system tells no device above (Wine), the collection's own ID
// without the "&MI_nn" of its interface, as Wine's carry the device's serial.
// Read from the system's device tree alone, so it is the same for every
// interface of the device, whatever the device is doing.
bool TimerDeviceId(const char *path, char *id, std::size_t size)
{
    const auto startsWith = [](const char *text, const char *prefix) {
        for (; *prefix != '\0'; ++text, ++prefix)
            if ((*text | 0x20) != (*prefix | 0x20))
                return false;
        return true;
    };
    const auto interfacePart = [&](char *text) -> char * {
        for (; *text != '\0'; ++text)
            if (startsWith(text, "&MI_"))
                return text;
        return nullptr;
    };
    const auto take = [&](const char *text) {
        if (std::strlen(text) >= size)
            return false;
        std::memcpy(id, text, std::strlen(text) + 1);
        return true;
    };
    id[0] = '\0';
    bool found = false;
    ForEachInterface([&](const char *present, DEVINST device) {
        if (lstrcmpiA(present, path) != 0)
            return true;
        const DEVINST collection = device;
        bool above = false;
        for (int up = 0; up < 4 && !found; ++up) {
            DEVINST parent = 0;
            char text[MAX_DEVICE_ID_LEN + 1] = {};
            if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS ||
                CM_Get_Device_IDA(parent, text, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
                break;
            device = parent;
            above = true;
            if (!startsWith(text, "HID\\") && interfacePart(text) == nullptr)
                found = take(text);
        }
        char own[MAX_DEVICE_ID_LEN + 1] = {};
        if (!above && CM_Get_Device_IDA(collection, own, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS) {
            if (char *part = interfacePart(own); part != nullptr && std::strlen(part) >= 6)
                std::memmove(part, part + 6, std::strlen(part + 6) + 1);
            found = take(own);
        }
        return false;
    });
    return found;
}

std::size_t EnvironmentText(const char *name, char *text, std::size_t size)
{
    text[0] = '\0';
    wchar_t wideName[64] = {};
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 64) == 0)
        return 0;
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(wideName, value, 1024);
    if (length == 0)
        return 0;
    // Longer than either buffer: no name of a timer is that long.
    if (length >= 1024 || !CopyUtf8(text, size, value))
        return static_cast<std::size_t>(-1);
    return std::strlen(text);
}

namespace {

// One open interface: the file handle, opened for overlapped I/O so that
// no transfer can block for ever, and what its transfers use, made once
// with it so that a transfer allocates nothing.
struct Port {
    HANDLE file;
    HANDLE event; // manual-reset, signalled when the transfer ends
    OVERLAPPED overlapped;
    // The system reads or fills this while a transfer is out, never the
    // caller's buffer, so that a transfer the system does not end in time
    // leaves nothing of the caller's in its hands.
    std::uint8_t report[kReportBytes];
    // A transfer the system did not end even once cancelled: no other can
    // start, and the memory stays allocated after the handle is closed,
    // as the system may still write the OVERLAPPED.
    bool stuck;
};

// A write that the device does not take within this long fails: a device
// that stops taking reports must not hang the command with the lock held.
constexpr DWORD kWriteTimeoutMs = 1000;
// How long a cancelled transfer may take to end.
constexpr DWORD kCancelTimeoutMs = 1000;

Port *PortOf(Handle handle) { return static_cast<Port *>(handle); }

// Bytes transferred, 0 when none were within timeoutMs (the transfer is
// cancelled), -1 when the transfer failed.
int Transfer(Port &port, Access direction, DWORD timeoutMs)
{
    if (port.stuck)
        return -1;
    port.overlapped = OVERLAPPED{};
    port.overlapped.hEvent = port.event;
    ResetEvent(port.event);
    const BOOL done = direction == Access::Write
                          ? WriteFile(port.file, port.report, kReportBytes, nullptr, &port.overlapped)
                          : ReadFile(port.file, port.report, kReportBytes, nullptr, &port.overlapped);
    if (!done && GetLastError() != ERROR_IO_PENDING)
        return -1;
    bool cancelled = false;
    if (!done && WaitForSingleObject(port.event, timeoutMs) != WAIT_OBJECT_0) {
        CancelIoEx(port.file, &port.overlapped);
        cancelled = true;
        if (WaitForSingleObject(port.event, kCancelTimeoutMs) != WAIT_OBJECT_0) {
            port.stuck = true;
            return 0;
        }
    }
    // A transfer that ended meanwhile counts, even when cancelled; one
    // that was cancelled timed out, one that ended on its own and failed,
    // failed.
    DWORD bytes = 0;
    if (GetOverlappedResult(port.file, &port.overlapped, &bytes, FALSE))
        return static_cast<int>(bytes);
    return cancelled ? 0 : -1;
}

} // namespace

void *FileOf(Handle handle) { return handle != nullptr ? PortOf(handle)->file : nullptr; }

Handle OpenInterface(const char *path, Access access, OpenFailure *failure)
{
    const DWORD rights = access == Access::Write ? GENERIC_WRITE : GENERIC_READ;
    HANDLE handle = CreateFileA(path, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    DWORD error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE) {
        auto *port = static_cast<Port *>(std::calloc(1, sizeof(Port)));
        HANDLE event = port != nullptr ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
        if (event != nullptr) {
            port->file = handle;
            port->event = event;
            return port;
        }
        error = port != nullptr ? GetLastError() : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
        std::free(port);
        CloseHandle(handle);
    }
    if (failure != nullptr) {
        failure->problem = ProblemOf(error);
        failure->systemError = static_cast<int>(error);
        SetSystemMessage(*failure, error);
    }
    return nullptr;
}

int WriteReport(Handle handle, const std::uint8_t *report)
{
    Port &port = *PortOf(handle);
    std::memcpy(port.report, report, kReportBytes);
    const int written = Transfer(port, Access::Write, kWriteTimeoutMs);
    return written > 0 ? written : 0;
}

int ReadReport(Handle handle, std::uint8_t *report, int timeoutMs)
{
    Port &port = *PortOf(handle);
    const int received = Transfer(port, Access::Read, static_cast<DWORD>(timeoutMs));
    if (received > 0)
        std::memcpy(report, port.report, static_cast<std::size_t>(received));
    return received;
}

void CloseInterface(Handle handle)
{
    Port *port = PortOf(handle);
    if (port == nullptr)
        return;
    if (port->stuck)
        CancelIoEx(port->file, &port->overlapped);
    CloseHandle(port->file);
    // The system keeps the event itself until the transfer ends; the
    // OVERLAPPED it may still write stays allocated.
    const bool ended = !port->stuck || WaitForSingleObject(port->event, 0) == WAIT_OBJECT_0;
    CloseHandle(port->event);
    if (ended)
        std::free(port);
}

int LastSystemError() { return static_cast<int>(GetLastError()); }

void TellOutcome(Outcome outcome, int lockError)
{
    static constexpr DWORD kErrors[] = {ERROR_SUCCESS,     ERROR_NOT_CONNECTED, ERROR_BUSY,      0,
                                        ERROR_WRITE_FAULT, ERROR_TIMEOUT,       ERROR_READ_FAULT};
    SetLastError(outcome == Outcome::LockFailed ? static_cast<DWORD>(lockError)
                                                : kErrors[static_cast<int>(outcome)]);
}

} // namespace ostrid::hid
