// The ten timer modes as the device library programs them: which times each
// one takes, and the one call that sends a mode.
#pragma once

#include <cstdint>

namespace ostrid::core {

inline constexpr int kModeCount = 10;
inline constexpr int kSequenceMode = 10;

struct ModeTimes {
    bool t1 = false;
    bool t2 = false;
};

// The durations mode 1 ... 10 passes to the device; none for another value.
ModeTimes TimesOfMode(int mode);

// The main window's initial times, 2 s and 1 s: what ostridctl and the
// bridge take for a t1 or t2 not given.
inline constexpr std::uint32_t kInitialT1Ms = 2000;
inline constexpr std::uint32_t kInitialT2Ms = 1000;

// Mode 10's data, read during the call only.
struct SequenceProgram {
    const std::uint32_t *durations; // 64 entries, host order
    const std::uint8_t *states;     // 64 bytes
    std::int32_t repeat;
    std::int32_t sustain;
    std::int32_t autoStart;
};

// Makes the one library call that programs `mode`; a mode outside 1 ... 10
// sends nothing. Of each option only the low byte reaches the library.
void ProgramDevice(std::int32_t mode, std::uint32_t t1, std::uint32_t t2, const SequenceProgram &sequence);

} // namespace ostrid::core
