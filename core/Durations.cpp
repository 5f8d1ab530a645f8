#include "Durations.h"

namespace ostrid::core {

std::uint32_t ComposeDuration(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                              std::int32_t milliseconds)
{
    // Casting before multiplying keeps the arithmetic unsigned, where wrapping is defined: 1193
    // hours give 4294800000, but 1194 wrap to 3432704.
    return static_cast<std::uint32_t>(milliseconds) + static_cast<std::uint32_t>(seconds) * kMsPerSecond +
           static_cast<std::uint32_t>(minutes) * kMsPerMinute +
           static_cast<std::uint32_t>(hours) * kMsPerHour;
}

std::int64_t ExactDuration(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                           std::int32_t milliseconds)
{
    // Widening each field before its product leaves room for any int32 input, and negative fields
    // subtract.
    return std::int64_t{milliseconds} + std::int64_t{seconds} * kMsPerSecond +
           std::int64_t{minutes} * kMsPerMinute + std::int64_t{hours} * kMsPerHour;
}

std::uint32_t FloorTimerDuration(std::uint32_t duration)
{
    return duration < kShortestDurationMs ? kShortestDurationMs : duration;
}

std::uint32_t FloorStepDuration(std::uint32_t duration)
{
    return duration != 0 && duration < kShortestDurationMs ? kShortestDurationMs : duration;
}

std::string DurationText(std::uint32_t ms)
{
    if (ms == 0)
        return "0 ms";
    struct Unit {
        std::uint32_t ms;
        const char *name;
    };
    constexpr Unit kUnits[] = {{kMsPerHour, "h"}, {kMsPerMinute, "min"}, {kMsPerSecond, "s"}, {1, "ms"}};
    std::string text;
    for (const Unit &unit : kUnits) {
        const std::uint32_t count = ms / unit.ms;
        ms %= unit.ms;
        if (count == 0)
            continue;
        if (!text.empty())
            text += ' ';
        text += std::to_string(count) + ' ' + unit.name;
    }
    return text;
}

} // namespace ostrid::core
