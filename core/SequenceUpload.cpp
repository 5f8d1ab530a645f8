#include "SequenceUpload.h"

#include "Durations.h"
#include "IntegerConversion.h"

#include <algorithm>
#include <utility>

namespace ostrid::core {

std::string ListingLine(const EncodedStep &step)
{
    return std::to_string(step.state) + '\t' + std::to_string(step.duration);
}

Table TableOfSteps(std::span<const StepValue> steps)
{
    Table table;
    table.reserve(steps.size() + 2);
    table.push_back({"Timing", "Relay", "h", "min", "sec", "ms"});
    int k = 0;
    for (const StepValue &step : steps) {
        const std::uint32_t ms = step.ms;
        // Appended rather than "t" + ...: mingw-w64's GCC 12 warns wrongly
        // about the latter (-Wrestrict, its bug 105329).
        std::string label = "t";
        label += std::to_string(++k);
        table.push_back({std::move(label), step.on ? kOnText : kOffText, std::to_string(ms / kMsPerHour),
                         std::to_string(ms % kMsPerHour / kMsPerMinute),
                         std::to_string(ms % kMsPerMinute / kMsPerSecond),
                         std::to_string(ms % kMsPerSecond)});
    }
    table.push_back({});
    return table;
}

void EncodeSequence(const Table &table, std::span<std::uint32_t, kSequenceEntries> durations,
                    std::span<std::uint8_t, kSequenceEntries> states, const StepSink &onStep)
{
    std::ranges::fill(durations, 0u);
    std::ranges::fill(states, std::uint8_t{0});
    // Computed as a signed number, so a table with fewer than two rows gives a negative count and
    // the loop does not run.
    const int steps = static_cast<int>(table.size()) - 2;
    for (int k = 1; k <= steps; ++k) {
        const TableRow &row = table[static_cast<std::size_t>(k)];
        const bool stored = k <= kSequenceEntries;
        const auto index = static_cast<std::size_t>(k - 1);
        EncodedStep step{};
        step.state = row[kStateColumn] == kOnText ? 1 : 0;
        if (stored)
            states[index] = step.state;
        // The order decides which cell the Error quotes when several in a row are bad:
        // milliseconds come first.
        const std::int32_t ms = StrToInt(row[kMillisecondsColumn]);
        const std::int32_t sec = StrToInt(row[kSecondsColumn]);
        const std::int32_t min = StrToInt(row[kMinutesColumn]);
        const std::int32_t h = StrToInt(row[kHoursColumn]);
        const std::uint32_t duration = ComposeDuration(h, min, sec, ms);
        step.duration = FloorStepDuration(duration);
        step.floored = step.duration != duration;
        step.exact = ExactDuration(h, min, sec, ms);
        // The unsigned duration is widened without a sign, so a negative exact value also counts
        // as wrapped.
        step.wrapped = step.exact != static_cast<std::int64_t>(duration);
        if (stored)
            durations[index] = step.duration;
        if (onStep)
            onStep(k, step);
    }
}

} // namespace ostrid::core
