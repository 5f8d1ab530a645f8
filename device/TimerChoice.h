// Which of the timers present a program is pointed at, by serial text and by
// USB port: what OpenDevice takes from the environment, and what the
// command-line tool and the window choose by. Fixed buffers, as the library's
// Windows build uses no C++ runtime types.
#pragma once

#include "HidPort.h"

#include <cstring>

namespace ostrid {

inline constexpr char kSerialVariable[] = "OSTRID_TIMER_SERIAL";
inline constexpr char kPortVariable[] = "OSTRID_TIMER_PORT";

struct TimerChoice {
    char serial[sizeof(hid::InterfaceNames::serial)] = {};
    char port[sizeof(hid::InterfaceNames::port)] = {};
    // A name longer than any the system hands out: no timer has it.
    bool tooLong = false;

    // An empty name chooses nothing, as a missing one.
    bool Any() const { return tooLong || serial[0] != '\0' || port[0] != '\0'; }
    // Whether the interface with these names belongs to the chosen timer:
    // every name given must be its own.
    bool Admits(const hid::InterfaceNames &names) const
    {
        return !tooLong && (serial[0] == '\0' || std::strcmp(serial, names.serial) == 0) &&
               (port[0] == '\0' || std::strcmp(port, names.port) == 0);
    }
};

// The timer that OSTRID_TIMER_SERIAL and OSTRID_TIMER_PORT name, read anew at
// every call, so a program may point OpenDevice elsewhere between calls.
inline TimerChoice EnvironmentChoice()
{
    TimerChoice choice;
    const std::size_t serial = hid::EnvironmentText(kSerialVariable, choice.serial, sizeof choice.serial);
    const std::size_t port = hid::EnvironmentText(kPortVariable, choice.port, sizeof choice.port);
    choice.tooLong = serial >= sizeof choice.serial || port >= sizeof choice.port;
    return choice;
}

} // namespace ostrid
