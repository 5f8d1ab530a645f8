// HID access through SetupAPI and the file functions on Windows.
#include "HidPort.h"

#include "MutexSecurity.h"
#include "WindowsInterfaces.h"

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

} // namespace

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

// A named mutex per interface, in Global\ rather than Local\: there is one
// device for the whole machine, so a service or another user's session must
// wait as well. Anyone may create a name there, so the mutex is bound to the
// device's own security: its DACL lets exactly those wait on it who may
// write the device, and one that exists already is taken only when its owner
// is one of them. Any other is a squatter's, which cannot be removed: the
// command then locks the same name in its session's own namespace, so that
// the session's programs still wait for each other.
struct InterfaceLock {
    char globalName[48];
    char localName[48];
    HANDLE held;
    SECURITY_DESCRIPTOR mutexSecurity; // its DACL is mutexDacl
    ACL *mutexDacl;
    void *deviceSecurity;  // the device's DACL, for the owner check
    const ACL *deviceDacl; // inside deviceSecurity; nullptr when the device has none
    TOKEN_USER *user;
    TOKEN_GROUPS *groups;
};

namespace {

// Interface paths are ASCII and case-insensitive: the name is an FNV-1a hash
// of the path folded to lower case, a fixed length whatever the path.
void LockName(const char *path, const char *prefix, char (&name)[48])
{
    unsigned long long hash = 0xCBF29CE484222325ull;
    for (const char *c = path; *c != '\0'; ++c) {
        const unsigned char folded = static_cast<unsigned char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
        hash = (hash ^ folded) * 0x100000001B3ull;
    }
    const std::size_t length = std::strlen(prefix);
    std::memcpy(name, prefix, length);
    char *digits = name + length;
    for (int i = 15; i >= 0; --i, hash >>= 4)
        digits[i] = "0123456789abcdef"[hash & 0xF];
    digits[16] = '\0';
}

void SetLockFailure(OpenFailure *failure, DWORD error)
{
    if (failure == nullptr)
        return;
    failure->problem = OpenProblem::Other;
    failure->systemError = static_cast<int>(error);
    SetSystemMessage(*failure, error);
}

// One piece of what a handle tells about its object or token, in a buffer
// of its size; nullptr with the last-error code set when it cannot be had.
template <typename Query> void *Fetch(Query query)
{
    DWORD bytes = 0;
    if (query(nullptr, 0, &bytes) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return nullptr;
    void *buffer = std::calloc(1, bytes);
    if (buffer == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!query(buffer, bytes, &bytes)) {
        const DWORD error = GetLastError();
        std::free(buffer);
        SetLastError(error);
        return nullptr;
    }
    return buffer;
}

void FreeLock(InterfaceLock *lock)
{
    std::free(lock->mutexDacl);
    std::free(lock->deviceSecurity);
    std::free(lock->user);
    std::free(lock->groups);
    std::free(lock);
}

// Reads who may write the device from the connection's write handle
// (GENERIC_WRITE includes READ_CONTROL), and who this process is.
bool ReadSecurity(InterfaceLock *lock, HANDLE writer)
{
    lock->deviceSecurity = Fetch([&](void *buffer, DWORD bytes, DWORD *needed) {
        return GetKernelObjectSecurity(writer, DACL_SECURITY_INFORMATION, buffer, bytes, needed);
    });
    // A driver that tells nothing of the device's security leaves it as one
    // every account may write, as this process evidently may: refusing the
    // connection for it would leave the timer unusable.
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL *dacl = nullptr;
    if (lock->deviceSecurity != nullptr &&
        !GetSecurityDescriptorDacl(lock->deviceSecurity, &present, &dacl, &defaulted))
        return false;
    lock->deviceDacl = present ? dacl : nullptr;

    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    lock->user = static_cast<TOKEN_USER *>(Fetch([&](void *buffer, DWORD bytes, DWORD *needed) {
        return GetTokenInformation(token, TokenUser, buffer, bytes, needed);
    }));
    if (lock->user != nullptr)
        lock->groups = static_cast<TOKEN_GROUPS *>(Fetch([&](void *buffer, DWORD bytes, DWORD *needed) {
            return GetTokenInformation(token, TokenGroups, buffer, bytes, needed);
        }));
    const DWORD error = GetLastError();
    CloseHandle(token);
    SetLastError(error);
    if (lock->groups == nullptr)
        return false;

    const DWORD bytes = MutexDaclBytes(lock->deviceDacl);
    lock->mutexDacl = static_cast<ACL *>(std::calloc(1, bytes));
    if (lock->mutexDacl == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return BuildMutexDacl(lock->deviceDacl, lock->mutexDacl, bytes) &&
           InitializeSecurityDescriptor(&lock->mutexSecurity, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&lock->mutexSecurity, TRUE, lock->mutexDacl, FALSE);
}

enum class Found { Opened, Squatted, Failed };

// Creates or opens the mutex of this name. An existing one is the lock only
// when its owner may write the device; one that refuses this process, which
// may, or a name that another kind of object holds, is a squatter's.
Found OpenMutex(InterfaceLock *lock, const char *name, HANDLE *mutex, DWORD *error)
{
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &lock->mutexSecurity, FALSE};
    *mutex = CreateMutexExA(&attributes, name, 0, kMutexAccess);
    if (*mutex == nullptr) {
        *error = GetLastError();
        return *error == ERROR_ACCESS_DENIED || *error == ERROR_INVALID_HANDLE ? Found::Squatted
                                                                               : Found::Failed;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return Found::Opened;
    // An owner alone fits: its SID and the descriptor's header.
    alignas(8) BYTE security[128];
    DWORD bytes = 0;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (GetKernelObjectSecurity(*mutex, OWNER_SECURITY_INFORMATION, security, sizeof security, &bytes) &&
        GetSecurityDescriptorOwner(security, &owner, &defaulted) &&
        OwnerMayWrite(static_cast<const SID *>(owner), lock->deviceDacl, *lock->user, *lock->groups))
        return Found::Opened;
    CloseHandle(*mutex);
    *mutex = nullptr;
    return Found::Squatted;
}

} // namespace

InterfaceLock *OpenLock(const char *path, Handle writer, OpenFailure *failure)
{
    auto *lock = static_cast<InterfaceLock *>(std::calloc(1, sizeof(InterfaceLock)));
    if (lock == nullptr) {
        if (failure != nullptr) {
            failure->problem = OpenProblem::Other;
            failure->SetReason("out of memory");
        }
        return nullptr;
    }
    if (!ReadSecurity(lock, static_cast<HANDLE>(FileOf(writer)))) {
        SetLockFailure(failure, GetLastError());
        FreeLock(lock);
        return nullptr;
    }
    LockName(path, "Global\\OstridTimer-", lock->globalName);
    LockName(path, "Local\\OstridTimer-", lock->localName);
    return lock;
}

LockWait TakeLock(InterfaceLock *lock, int timeoutMs, OpenFailure *failure)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    HANDLE mutex = nullptr;
    DWORD error = 0;
    Found found = OpenMutex(lock, lock->globalName, &mutex, &error);
    // Tried anew by every command, so the lock is global again once the
    // squatter's mutex is gone.
    if (found == Found::Squatted)
        found = OpenMutex(lock, lock->localName, &mutex, &error);
    if (found == Found::Squatted) {
        if (failure != nullptr) {
            failure->problem = OpenProblem::Other;
            failure->systemError = ERROR_ACCESS_DENIED;
            failure->SetReason("programs that may not write the timer hold both names of its lock, "
                               "the global one and the session's");
        }
        return LockWait::Failed;
    }
    if (found == Found::Failed) {
        SetLockFailure(failure, error);
        return LockWait::Failed;
    }
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    // A kernel wait, so that waiters are served in the order they came. An
    // abandoned mutex was held by a program that ended mid-command: the lock
    // is ours now, and the device takes the next program whole.
    const DWORD waited = WaitForSingleObject(mutex, left);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        lock->held = mutex;
        return LockWait::Taken;
    }
    error = GetLastError();
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT)
        return LockWait::Busy;
    SetLockFailure(failure, error);
    return LockWait::Failed;
}

void ReleaseLock(InterfaceLock *lock)
{
    if (lock->held == nullptr)
        return;
    ReleaseMutex(lock->held);
    CloseHandle(lock->held);
    lock->held = nullptr;
}

void CloseLock(InterfaceLock *lock)
{
    if (lock == nullptr)
        return;
    ReleaseLock(lock);
    FreeLock(lock);
}

// Windows has no fork: a lock is only ever its opener's.
void ForsakeLock(InterfaceLock *lock) { CloseLock(lock); }

int LastSystemError() { return static_cast<int>(GetLastError()); }

void TellOutcome(Outcome outcome, int lockError)
{
    static constexpr DWORD kErrors[] = {ERROR_SUCCESS,     ERROR_NOT_CONNECTED, ERROR_BUSY,      0,
                                        ERROR_WRITE_FAULT, ERROR_TIMEOUT,       ERROR_READ_FAULT};
    SetLastError(outcome == Outcome::LockFailed ? static_cast<DWORD>(lockError)
                                                : kErrors[static_cast<int>(outcome)]);
}

} // namespace ostrid::hid
