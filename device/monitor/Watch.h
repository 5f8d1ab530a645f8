// What the monitor of ostrid.h waits on: the system's word that the machine's
// HID devices may have changed. One implementation per platform, chosen by
// the build (watch_linux.cpp, watch_windows.cpp); the monitor above it lists
// the timers anew and tells what changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ostrid::monitor {

class Watch {
  public:
    enum class Woke {
        Relist,  // something changed: list the timers now
        Nothing, // the time ran out first (or the change was none of a HID device)
        Failed,  // the wait itself failed: Error() says why
    };

    virtual ~Watch() = default;

    // The descriptor (Linux) or event handle (Windows) an event loop waits
    // on; ready while a change is to be taken or a listing is due.
    virtual std::intptr_t Handle() const = 0;

    // Waits up to timeoutMs (negative: for ever; 0: only what is there).
    virtual Woke Wait(int timeoutMs) = 0;

    // Called after each listing that Relist asked for: a watch that saw a
    // node whose description was not complete yet asks for another soon.
    virtual void Listed() = 0;

    // Why the last Open or Wait failed, the system's words.
    const std::string &Error() const { return error_; }

  protected:
    std::string error_;
};

// Starts watching; nullptr with `error` set when the system refused.
std::unique_ptr<Watch> OpenWatch(std::string &error);

} // namespace ostrid::monitor
