// The timer's lock on Windows: a named mutex whose security follows the
// device's (MutexSecurity.h; the design in docs/lock.md).
#include "HidPort.h"
#include "backend/WindowsInterfaces.h"

#include "backend/WindowsSupport.h"
#include "lock/MutexSecurity.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostrid::hid {

// A named mutex per timer, in Global\ rather than Local\: there is one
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

// What the lock is named by: the timer, not one of its interfaces. The
// device instance ID of its USB device, which all its interfaces share and
// no other device has; the interface path where the system tells none.
constexpr std::size_t kKeyBytes = 640;

void LockKey(const char *path, char (&key)[kKeyBytes])
{
    if (!TimerDeviceId(path, key, sizeof key))
        std::snprintf(key, sizeof key, "%s", path);
}

// The name is an FNV-1a hash of the key folded to lower case (interface
// paths are case-insensitive), a fixed length whatever the key.
void LockName(const char *key, const char *prefix, char (&name)[48])
{
    unsigned long long hash = 0xCBF29CE484222325ull;
    for (const char *c = key; *c != '\0'; ++c) {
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

constexpr ULONGLONG kOversleptMs = 500;

void SetBusy(OpenFailure *failure, BusyCause cause)
{
    if (failure == nullptr)
        return;
    failure->problem = OpenProblem::Busy;
    failure->systemError = 0;
    failure->busy = cause;
    failure->SetReason(cause == BusyCause::Overslept
                           ? "this program was suspended while it waited for the timer, and its wait had "
                             "run out when it went on"
                           : "the programs ahead of this one kept the timer for the whole wait");
}

void SetLockFailure(OpenFailure *failure, DWORD error)
{
    if (failure == nullptr)
        return;
    failure->problem = OpenProblem::Other;
    failure->systemError = static_cast<int>(error);
    failure->busy = BusyCause::None;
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
    char key[kKeyBytes];
    LockKey(path, key);
    LockName(key, "Global\\OstridTimer-", lock->globalName);
    LockName(key, "Local\\OstridTimer-", lock->localName);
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
        // A waiter suspended past its deadline (a debugger, a suspended
        // process) must not send what is by now stale: it lets go again. The
        // tick count moves in steps of about 16 ms, hence the margin.
        if (GetTickCount64() <= deadline + kOversleptMs) {
            lock->held = mutex;
            return LockWait::Taken;
        }
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        SetBusy(failure, BusyCause::Overslept);
        return LockWait::Busy;
    }
    error = GetLastError();
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) {
        SetBusy(failure, BusyCause::Held);
        return LockWait::Busy;
    }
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

} // namespace ostrid::hid
