// The timers present: every HID interface as the system describes it, in a
// stable order, the interfaces that carry the device's identity grouped into
// timers, and the names that tell one timer from the others. Shared by the
// command-line tool, the window and the library's ostrid_list and
// ostrid_open.
#pragma once

#include "TimerChoice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrid {

// One present HID interface as the system describes it.
struct InterfaceEntry {
    std::string path;       // the path text the device search looks at
    std::string systemPath; // the platform's own name of it
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::optional<std::string> product; // none where the system gives none or an empty one
    std::optional<std::string> serial;
    std::optional<std::string> port;
    bool carriesIdentity = false;
};

// Every present HID interface, ordered by serial (those without one after
// those with one), then by port, then by path: the same order however the
// system happens to list them.
std::vector<InterfaceEntry> DescribeInterfaces();

// The interfaces with the device's identity only, in the same order, from
// one enumeration that asks no other interface anything.
std::vector<InterfaceEntry> DescribeTimerInterfaces();

// One timer: the interfaces with the device's identity that share a serial
// and a port.
struct Timer {
    std::optional<std::string> serial;
    std::optional<std::string> port;
    std::optional<std::string> product;
    std::vector<std::string> paths; // in the order of the listing
};

// The timers among `interfaces`, in their order.
std::vector<Timer> TimersAmong(const std::vector<InterfaceEntry> &interfaces);

// The timers present with their serials and ports but no product texts: what
// choosing between them needs, and no more asked of the interfaces (on
// Windows each question opens one). With `whereMoreThanOne`, a lone
// interface with the identity is not asked at all and its timer is unnamed.
std::vector<Timer> PresentTimers(bool whereMoreThanOne = false);

// Whether `timer` is one that `choice` names: every name given is its own.
bool Admits(const TimerChoice &choice, const Timer &timer);

// The timers of `present` that `choice` names.
std::vector<Timer> Admitted(const TimerChoice &choice, const std::vector<Timer> &present);

// The names that choose `timer` and no other of `present`: its serial where
// no other timer has it, else its port (with its serial, where it has one).
// None where neither tells it from the others.
std::optional<TimerChoice> ChoiceOf(const Timer &timer, const std::vector<Timer> &present);

// A choice of the given names (empty: none).
TimerChoice MakeChoice(const std::string &serial, const std::string &port);

} // namespace ostrid
