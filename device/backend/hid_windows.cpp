// HID access through SetupAPI and the file functions on Windows.
#include "HidPort.h"

#include <windows.h>

#include <setupapi.h>

#include <cstdlib>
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

} // namespace

void EnumerateInterfaces(InterfaceVisitor visit, void *context)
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
        if (!visit(detail->DevicePath, context))
            break;
    }
}

Handle OpenInterface(const char *path, Access access)
{
    const DWORD rights = access == Access::Write ? GENERIC_WRITE : GENERIC_READ;
    // The read handle is overlapped so that a silent device cannot block a
    // read for ever; the write handle stays synchronous.
    const DWORD flags = access == Access::Read ? FILE_FLAG_OVERLAPPED : 0;
    HANDLE handle =
        CreateFileA(path, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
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
