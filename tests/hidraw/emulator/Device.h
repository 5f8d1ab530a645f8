// The timer as its hidraw node behaves: output reports recorded in order, the
// readback commands answered with the two halves of its memory, and the
// failures a test asks for. Knows nothing of FUSE; returns what the kernel's
// hidraw driver would return, negative errno values included.
#pragma once

#include "Interfaces.h"
#include "Recorder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

namespace emuhid {

struct Behaviour {
    std::array<std::uint8_t, 128> memory{};
    bool silent = false; // never answers: every bounded read times out
    int failWrite = 0;   // the n-th write (1-based) fails with EIO
    int failRead = 0;    // the n-th read fails with EIO
    int unplugAt = 0;    // the n-th report on the wire, writes and answers counted together, never passes
    bool refuseOpen = false;
    bool notHidraw = false; // opens, but answers no hidraw ioctl
    int writeDelayUs = 0;   // each write takes this long, as a USB transfer does
};

class Device {
  public:
    // `unplug` runs once, when the device goes away.
    Device(const Interface &interface, const Behaviour &behaviour, Recorder &recorder,
           std::function<void()> unplug);

    // A handle number (1, 2, ... in the order of opening) or -errno.
    int Open(int accessMode);
    int Write(int handle, const std::uint8_t *data, std::size_t size);
    int Read(int handle, std::uint8_t *data, std::size_t size);
    // The poll mask of the hidraw driver for a handle: always writable,
    // readable while an input report is queued for it, error and hang-up
    // once unplugged.
    unsigned Events(int handle) const;
    int Ioctl(int handle, unsigned command, void *data);
    void Close(int handle);
    // Pulls the device out as an unplug does, unless it is gone already.
    void PullOut();
    bool Gone() const { return gone_; }

  private:
    void Unplug();

    const Interface &interface_;
    Behaviour behaviour_;
    Recorder &recorder_;
    std::function<void()> unplug_;
    // As the hidraw driver does, every open handle gets its own copy of each
    // input report, from its open on; a handle keeps at most 64 unread.
    std::map<int, std::deque<std::array<std::uint8_t, 64>>> input_;
    int handles_ = 0;
    int writes_ = 0;
    int reads_ = 0;
    int reports_ = 0;
    bool gone_ = false;
};

} // namespace emuhid
