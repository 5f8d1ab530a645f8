// A duration typed as hours, minutes, seconds and milliseconds, as both
// windows read it: a field that is no integer is named, and a total the
// timer's 32 bits cannot hold is refused instead of sent wrapped.
#pragma once

#include <QString>

#include <cstdint>

namespace ostrid {

struct DurationTexts {
    QString hours;
    QString minutes;
    QString seconds;
    QString milliseconds;
};

struct DurationFields {
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    std::int32_t milliseconds = 0;
};

// Converts the four texts strictly in the order milliseconds, seconds,
// minutes, hours, so the first bad one in that order is reported; raises
// AppError "<what> <field>: '<text>' is not a valid integer value"
// (what: "t1", "Step 3").
DurationFields ReadDurationFields(const QString &what, const DurationTexts &texts);

// Raises AppError naming `what` and its fields when they come to less than
// 0 or more than 2^32 - 1 ms; single fields may be negative where the total
// is not (1 s and -950 ms is 50 ms).
void RefuseWrappedDuration(const QString &what, const DurationFields &fields);

} // namespace ostrid
