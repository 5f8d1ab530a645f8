// A test's handle on hidraw_emulator: starts it with a scenario, waits until
// the device is present, and reads back what reached the device. The
// emulator is stopped, and removes the device, when the object goes.
#pragma once

#include "RecordLine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace emuhid {

enum class NodeKind { Served, Missing, RefusesOpen, NotHidraw };

struct Scenario {
    std::array<std::uint8_t, 128> memory{};
    bool silent = false;
    int failWrite = 0;    // the n-th write fails (1-based)
    int failRead = 0;     // the n-th read fails
    int unplugAt = 0;     // the device goes away at the n-th report, writes and answers counted together
    int writeDelayUs = 0; // each write takes this long, as a USB transfer does
    NodeKind node = NodeKind::Served;
    // A second timer beside the first, with this serial (none when empty);
    // its records carry the prefix "2:".
    std::optional<std::string> secondTimer;
    // A replug puts the node in /dev this long before its sysfs entries.
    int replugSysfsDelayMs = 0;
    // The node's mode bits, enforced for every user (root too), when given:
    // "0444" lets nobody write it.
    std::optional<std::string> nodeMode;
};

class EmulatedDevice {
  public:
    explicit EmulatedDevice(const Scenario &scenario = {});
    ~EmulatedDevice();
    EmulatedDevice(const EmulatedDevice &) = delete;
    EmulatedDevice &operator=(const EmulatedDevice &) = delete;

    // Empty when the device is present; otherwise why it is not.
    const std::string &StartError() const { return startError_; }

    // Stops the emulator and returns its exit status: 0 when it removed the
    // device cleanly and found nothing wrong with itself (the sanitizers
    // included).
    int Stop();

    // Unplugs the first timer as a real unplug does, and plugs it back with
    // the same serial, port and node name (the emulator's SIGUSR1 and
    // SIGUSR2); each returns once the emulator has recorded it ("U", "P"),
    // the replug without `wait` at once.
    bool Unplug();
    bool Replug(bool wait = true);

    // Every record so far, in order.
    const std::vector<Record> &Records();
    // The tokens from record `from` on, ioctls left out, joined by blanks:
    // "O1 O2 W1 R2 C1 C2".
    std::string Trace(std::size_t from = 0);
    // "I1 GRDESCSIZE I2 GRDESCSIZE": the ioctls with their names.
    std::string Ioctls(std::size_t from = 0);
    // The payloads the timer took, from record `from` on: the first timer's,
    // or with `second` the second one's.
    std::vector<Payload> Writes(std::size_t from = 0, bool second = false);

  private:
    void Drain(int timeoutMs);
    bool Signal(int signal, const char *token, bool wait = true);

    pid_t pid_ = -1;
    int status_ = -1;
    int out_ = -1;
    std::string pending_;
    std::vector<Record> records_;
    bool ready_ = false;
    std::string startError_;
};

// The memory as the emulator's --memory option takes it.
std::string HexText(const std::array<std::uint8_t, 128> &memory);

} // namespace emuhid
