// A virtual HID bus with one scriptable timer device, behind the library's
// platform seam. Tests drive the real library code against it and read back
// exactly what reached the "wire".
#pragma once

#include "HidPort.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vhid {

using Report = std::array<std::uint8_t, ostrid::hid::kReportBytes>;
using Memory = std::array<std::uint8_t, 128>;
using Payload = std::array<std::uint8_t, 64>;

// Read is a read that waits for an answer; Poll one with timeout 0, which only
// takes a report already queued for its handle.
enum class EventKind { Open, Write, Read, Poll, Close };

struct Event {
    EventKind kind;
    int handle; // 1-based number in the order of opening
    ostrid::hid::Access access;
};

// Clears everything: no interfaces, no records, no failures, memory zero.
void Reset();

// The path text of the device: a Windows-style interface path holding the
// identity text.
std::string DevicePath();

// What the system tells about an interface besides its path.
struct Description {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::optional<std::string> product;
    std::optional<std::string> serial;
    std::optional<std::string> port;
};

// The device's: the ids of its identity text, product "Ostrid Timer", serial
// "OT000001", port "1-2".
Description DeviceDescription();

// A second timer beside the first: the same identity at another path, with
// the serial and port given (none where empty).
std::string SecondDevicePath();
Description TimerDescription(const std::string &serial, const std::string &port);

// Adds a present interface with this path text; returns its index.
int AddInterface(const std::string &path, const Description &description = {});
// Plugs in the device (AddInterface(DevicePath(), DeviceDescription())).
void Plug();
// Removes every interface: the enumeration is empty and every open handle
// transfers nothing from now on; a read on one fails.
void Unplug();

void SetMemory(const Memory &image);

// Failure injection, counted from now: the n-th write (1-based) moves no
// bytes, the n-th waiting read fails (as on a broken device). A short read
// delivers only `bytes` bytes of the report.
void FailWrite(int nth);
void FailRead(int nth);
void ShortRead(int nth, int bytes);
// During the n-th write (1-based), before it completes, the signal is raised
// in this process, as one from outside would arrive mid-program.
void RaiseAtWrite(int nth, int signal);
// The device never answers: every read times out.
void SetSilent(bool silent);
// Another program holds the device's lock: every wait for it runs out.
void HoldLockElsewhere(bool held);
// The system refuses the lock itself with this errno (0: no more).
void FailLock(int error);
// The next wait for the lock gets the signal, raised in this process as one
// from outside would arrive, and then gets the lock.
void RaiseWhileWaiting(int signal);
// Queues an input report for every handle open for reading, as the device
// does with each of its answers: what another program's readback leaves
// behind for a client that did not read it.
void QueueInput(const Payload &payload);
// Opening the interface with this index in this direction fails, for this
// reason.
void FailOpen(int interfaceIndex, ostrid::hid::Access access,
              ostrid::hid::OpenProblem problem = ostrid::hid::OpenProblem::Other,
              const std::string &reason = "The interface refuses to open");

// Every output report written, in order, byte for byte.
std::vector<Report> Writes();
// How many of them went out while the lock was not held.
int WritesOutsideLock();
// The lock: how often it was set up, taken and released, whether it is held,
// how many are set up and not closed, and the wait the last taker allowed.
int LocksOpened();
int LocksTaken();
int LocksReleased();
bool LockHeld();
int LocksOpen();
// Locks closed by a child after fork, which leaves the parent's hold alone.
int LocksForsaken();
int LastLockWaitMs();
// Writes, reads, opens and closes in order.
std::vector<Event> Events();
// How often each handle (1-based) was closed.
int CloseCount(int handle);
int OpenHandleCount();
int HandlesOpened();
// How often the interfaces were enumerated, with or without descriptions.
int Enumerations();
// How many interfaces a description was handed out for.
int InterfacesDescribed();
// Reads that waited for an answer (polls left out), and the last one's wait.
int ReadCount();
int LastReadTimeoutMs();
// Input reports queued and not read on the handle (1-based).
int QueuedInput(int handle);
// Interface index a handle was opened on.
int InterfaceOf(int handle);

} // namespace vhid
