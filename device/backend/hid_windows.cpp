// HID access through SetupAPI and the file functions on Windows.
#include "HidPort.h"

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

// The serial text through hid.dll, loaded from the system folder only when a
// timer is chosen by its names, so the library imports nothing beyond SetupAPI
// and the kernel, and no DLL of that name in the program's folder is loaded.
// A handle without access rights is enough, also while others have the device
// open.
template <std::size_t N> void SerialText(const char *path, char (&serial)[N])
{
    serial[0] = '\0';
    HMODULE hid = LoadLibraryExW(L"hid.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (hid == nullptr)
        return;
    using Query = BOOLEAN(__stdcall *)(HANDLE, PVOID, ULONG);
    const auto query =
        reinterpret_cast<Query>(reinterpret_cast<void *>(GetProcAddress(hid, "HidD_GetSerialNumberString")));
    HANDLE handle =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (query != nullptr && handle != INVALID_HANDLE_VALUE) {
        wchar_t text[128] = {};
        if (query(handle, text, sizeof text - sizeof(wchar_t)))
            CopyUtf8(serial, text);
    }
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    FreeLibrary(hid);
}

// The device's place on the USB tree, the first of its location paths
// ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"): the same while it stays in its
// socket. A HID collection has none of its own; the USB device above it has.
template <std::size_t N> void LocationText(DEVINST device, char (&port)[N])
{
    port[0] = '\0';
    for (int up = 0; up < 4; ++up) {
        wchar_t paths[512] = {};
        ULONG size = sizeof paths - 2 * sizeof(wchar_t);
        ULONG type = 0;
        if (CM_Get_DevNode_Registry_PropertyW(device, CM_DRP_LOCATION_PATHS, &type, paths, &size, 0) ==
                CR_SUCCESS &&
            paths[0] != L'\0') {
            CopyUtf8(port, paths);
            return;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS)
            return;
        device = parent;
    }
}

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

bool NameInterface(const char *path, InterfaceNames &names)
{
    names.serial[0] = '\0';
    names.port[0] = '\0';
    bool found = false;
    ForEachInterface([&](const char *present, DEVINST device) {
        // Interface paths are case-insensitive.
        if (lstrcmpiA(present, path) != 0)
            return true;
        SerialText(present, names.serial);
        LocationText(device, names.port);
        found = true;
        return false;
    });
    return found;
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
        failure->systemError = static_cast<int>(error);
        SetSystemMessage(*failure, error);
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
    int result = 0;
    if (ReadFile(file, report, kReportBytes, &received, &overlapped)) {
        result = static_cast<int>(received);
    } else if (GetLastError() == ERROR_IO_PENDING) {
        bool cancelled = false;
        if (WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
            CancelIo(file);
            cancelled = true;
        }
        // Waits for the cancellation too, so the buffer is free on return. A
        // read that was cancelled timed out; one that ended on its own and
        // failed, failed.
        if (GetOverlappedResult(file, &overlapped, &received, TRUE))
            result = static_cast<int>(received);
        else
            result = cancelled ? 0 : -1;
    } else {
        result = -1;
    }
    CloseHandle(overlapped.hEvent);
    return result;
}

void CloseInterface(Handle handle)
{
    if (handle != nullptr)
        CloseHandle(static_cast<HANDLE>(handle));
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
