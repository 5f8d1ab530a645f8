// A step table turned into the mode-10 upload: a state byte and a duration
// per step, and one listing line per step as the sequencer's side panel
// shows it.
#pragma once

#include "SequenceTable.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace ostrid::core {

// What the upload arrays hold; the device takes the first 24 durations.
inline constexpr int kSequenceEntries = 64;

struct EncodedStep {
    std::uint8_t state;     // 1 for exactly "On", else 0
    std::uint32_t duration; // after the step floor
    bool floored;           // the floor raised it: its ms cell now reads "100"
    std::int64_t exact;     // what the cells come to without the 32-bit wrap
    bool wrapped;           // exact lies outside 0 ... 2^32 - 1: duration holds its wrap
};

// "<state>\t<duration>": the state byte and the duration as an unsigned
// decimal number.
std::string ListingLine(const EncodedStep &step);

// Runs after each step is stored, with its number k (1-based).
using StepSink = std::function<void(int step, const EncodedStep &encoded)>;

// Clears both arrays, then encodes steps 1 ... R - 2 of `table` in order:
// the state byte is stored first, then the ms, sec, min and h cells are
// converted strictly, composed with 32-bit wrapping and floored (1 ... 99
// become 100, 0 stays 0), and the duration is stored. A cell that is no
// integer raises the conversion error there, leaving the earlier steps (and
// this step's state byte) stored and everything after it zero. Steps past
// the arrays' 64 entries are encoded and reported but not stored.
// One step as a program gives it: its relay state and its duration.
struct StepValue {
    bool on;
    std::uint32_t ms;
};

// The table the sequencer holds for these steps: its header row ("Timing",
// "Relay", "h", "min", "sec", "ms"), a row per step labelled t1, t2, ...
// with "On" or "Off" and the duration in whole hours, minutes, seconds and
// milliseconds, and the blank trailing row. EncodeSequence turns it back
// into the same durations.
Table TableOfSteps(std::span<const StepValue> steps);

void EncodeSequence(const Table &table, std::span<std::uint32_t, kSequenceEntries> durations,
                    std::span<std::uint8_t, kSequenceEntries> states, const StepSink &onStep);

} // namespace ostrid::core
