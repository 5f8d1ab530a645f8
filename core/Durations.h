// Durations in milliseconds as the device takes them: 32-bit unsigned values
// built from hours, minutes, seconds and milliseconds, and the floors that
// keep the shortest durations at 100 ms.
#pragma once

#include <cstdint>
#include <string>

namespace ostrid::core {

inline constexpr std::uint32_t kShortestDurationMs = 100;

inline constexpr std::uint32_t kMsPerSecond = 1000;
inline constexpr std::uint32_t kMsPerMinute = 60 * kMsPerSecond;
inline constexpr std::uint32_t kMsPerHour = 60 * kMsPerMinute;

// ms + sec * 1000 + min * 60000 + h * 3600000 in 32-bit arithmetic that
// wraps: an overflow is no error, and a negative field counts as its 32-bit
// pattern.
std::uint32_t ComposeDuration(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                              std::int32_t milliseconds);

// What the same fields come to without wrapping, so that a caller can tell
// when ComposeDuration's result is a wrapped one.
std::int64_t ExactDuration(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                           std::int32_t milliseconds);

// The floor of the main window's t1 and t2: anything below 100, 0 included,
// becomes 100.
std::uint32_t FloorTimerDuration(std::uint32_t duration);
// The floor of a sequence step: 1 ... 99 become 100, 0 stays 0.
std::uint32_t FloorStepDuration(std::uint32_t duration);

// A duration as people read it: the hours, minutes, seconds and
// milliseconds that are not zero, largest first ("1 min 30 s", "500 ms",
// "1 h 2 min 3 s 4 ms"); "0 ms" for none.
std::string DurationText(std::uint32_t ms);

} // namespace ostrid::core
