// The platform seam: the few HID operations the report channel and the device
// search need. One implementation per platform, chosen by the build; the logic
// above it knows no platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrid::hid {

// An open interface; nullptr never names one.
using Handle = void *;

enum class Access { Write, Read };

// Called once per present HID interface with its path text; returning false
// ends the enumeration early.
using InterfaceVisitor = bool (*)(const char *path, void *context);

inline constexpr int kReportBytes = 65;

void EnumerateInterfaces(InterfaceVisitor visit, void *context);

// What the system tells about one present interface, for the listings of the
// command-line tool and the window's choice of timer. The texts are UTF-8 and
// live during the visit only; product, serial and port are nullptr where the
// system gives none.
struct InterfaceInfo {
    const char *path;       // the path text, as EnumerateInterfaces hands it out
    const char *systemPath; // the platform's own name of the interface
    std::uint16_t vendorId;
    std::uint16_t productId;
    const char *product;
    const char *serial;
    const char *port; // the USB port the device is plugged into: "1-2" on Linux
};

using InterfaceInfoVisitor = bool (*)(const InterfaceInfo &info, void *context);

// The same interfaces in the same order as EnumerateInterfaces, with what the
// system tells about each, for the listings of every interface.
void DescribeInterfaces(InterfaceInfoVisitor visit, void *context);

// The same for the interfaces that carry the device's identity only, in one
// enumeration: no other interface is opened or asked anything. What the
// library's listing and its choice of timer use.
void DescribeTimerInterfaces(InterfaceInfoVisitor visit, void *context);

// The names of one timer among others: its USB serial text and the USB port
// it is plugged into, UTF-8, each empty where the system gives none. Fixed
// buffers, as the library's Windows build uses no C++ runtime types. The
// longest serial a USB device can hold is 126 UTF-16 units.
struct InterfaceNames {
    char serial[3 * 126 + 1];
    char port[128];
};

// The platform's own name of the interface whose path text is `path`, as
// InterfaceInfo::systemPath gives it (on Linux the hidraw node), for the
// messages that name an interface; within `path`, so nothing is allocated.
const char *SystemPathOf(const char *path);

// The names of an interface that EnumerateInterfaces handed out, for the
// library's choice of timer. False, with both names empty, when the
// interface is no longer present.
bool NameInterface(const char *path, InterfaceNames &names);

// The value of an environment variable of the process, UTF-8 and cut to fit
// into `size` bytes with its terminator: the length of the whole value, 0
// (with `text` empty) when it is not set or empty.
std::size_t EnvironmentText(const char *name, char *text, std::size_t size);

// Why an interface could not be opened.
enum class OpenProblem { None, NoPermission, Gone, Busy, Other };

// Why a wait for the timer's lock ended busy, for the caller's message.
enum class BusyCause {
    None,
    Held,         // others held the lock or were ahead in the queue for the whole wait
    StoppedAhead, // as Held, and a waiter ahead of this one was stopped (Ctrl-Z, SIGSTOP, a
                  // debugger) and was passed only after it had held the queue up for about 1 s
    Overslept,    // this program itself was stopped or suspended while it waited and went on
                  // only after its wait had run out: it sends nothing, as its program is stale
};

// A fixed buffer rather than a string: the library's Windows build links no
// C++ runtime, and so uses none of its types.
struct OpenFailure {
    OpenProblem problem = OpenProblem::None;
    int systemError = 0;   // errno, or on Windows the last-error code; 0 when none applies
    char reason[256] = {}; // the system's own words, cut to fit
    // Set by TakeLock when it returns LockWait::Busy (with `reason` saying the
    // same in words and `problem` Busy); None otherwise.
    BusyCause busy = BusyCause::None;

    void SetReason(const char *text)
    {
        std::size_t i = 0;
        for (; text != nullptr && text[i] != '\0' && i + 1 < sizeof reason; ++i)
            reason[i] = text[i];
        reason[i] = '\0';
    }
};

// Opens an existing interface for one direction, sharing it with other
// openers. nullptr when it cannot be opened; `failure`, when given, then says
// why.
Handle OpenInterface(const char *path, Access access, OpenFailure *failure = nullptr);

// Writes one output report of kReportBytes bytes (byte 0 the report id).
// Returns the bytes that went out, 0 when none did.
int WriteReport(Handle handle, const std::uint8_t *report);

// Reads one input report framed with the report id in byte 0 and the payload
// in bytes 1 ... 64. Returns the bytes that came in, 0 when none came within
// timeoutMs, -1 when the read failed (the interface is gone or broken).
// A timeout of 0 takes only a report already queued for this handle.
int ReadReport(Handle handle, std::uint8_t *report, int timeoutMs);

void CloseInterface(Handle handle);

// The timer's lock, which keeps one command's reports together on the
// device: every user of the library, in this process or another, holds it
// for the whole of a command. It is the timer's, not the interface's: every
// interface and every node of one timer lead to the same lock (on Linux the
// hidraw node of the USB device's lowest interface, found through sysfs; on
// Windows a mutex named by the USB device). It is opened with the connection
// and taken per command, so a program that stays connected holds no one off
// between its commands. Only an opener that may write the device can hold
// it: on Linux through a write-only descriptor of the lock's own, on Windows
// through a mutex whose security is derived from the device's. Each platform
// defines it in device/lock/ (docs/lock.md); nullptr never names one.
struct InterfaceLock;

// nullptr when the lock cannot be set up for this path; `failure`, when
// given, then says why. `writer` is the connection's write handle: the
// Windows backend reads from it who may write the device; the POSIX backend
// opens a descriptor of its own and takes nullptr as well.
InterfaceLock *OpenLock(const char *path, Handle writer, OpenFailure *failure = nullptr);

enum class LockWait {
    Taken,
    Busy,   // the wait ran out while others held the lock or were ahead in the queue, or
            // the waiter went on after its end; `failure->busy` says which
    Failed, // the system refused the lock itself, or squatters hold what it is
            // named by (Windows); `failure` says why
};

// Takes the lock, waiting at most timeoutMs. Waiters are served in the order
// they began to wait, and one that ends, however it ends, leaves the queue;
// one that is stopped holds the others up for about a second at most. A
// waiter that goes on only after its wait has run out (it was stopped) does
// not take the lock: Busy, with failure->busy Overslept. Unless Taken, the
// lock is not held.
LockWait TakeLock(InterfaceLock *lock, int timeoutMs, OpenFailure *failure = nullptr);

void ReleaseLock(InterfaceLock *lock);

// Releases the lock when it is held, and frees it.
void CloseLock(InterfaceLock *lock);

// Frees a child's copy of a lock its parent opened, after fork: closes this
// process's descriptor and leaves the lock itself alone, which an unlock
// would take from the parent.
void ForsakeLock(InterfaceLock *lock);

// The system's code of the last failed call on this thread: errno, or on
// Windows the last-error code.
int LastSystemError();

// What came of one command, left where the caller's thread finds it after
// the call: errno on POSIX systems, the thread's last-error code on Windows.
enum class Outcome {
    Sent,          // 0
    NotConnected,  // ENOTCONN; ERROR_NOT_CONNECTED
    Busy,          // EBUSY; ERROR_BUSY
    LockFailed,    // the lock's own system error
    RequestFailed, // EIO; ERROR_WRITE_FAULT
    NoAnswer,      // ETIMEDOUT; ERROR_TIMEOUT
    AnswerFailed,  // EIO; ERROR_READ_FAULT
};

void TellOutcome(Outcome outcome, int lockError);

} // namespace ostrid::hid
