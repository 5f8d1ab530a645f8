/*
 * Turns four typed texts into 32-bit fields and, as a separate step, checks what they add up to.
 * ReadDurationFields stops at the first text that does not parse; RefuseWrappedDuration takes the
 * parsed fields and throws unless their total fits an unsigned 32-bit count. Parsing alone lets
 * negative or oversized totals through.
 */
#include "DurationFields.h"

#include "AppError.h"
#include "Durations.h"
#include "IntegerConversion.h"

#include <limits>

namespace ostrid {

namespace {

std::int32_t Field(const QString &what, const char *name, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The view borrows the bytes of utf8, which must live until the message is built.
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (const auto value = core::ParseInteger(view))
        return *value;
    throw AppError(QStringLiteral("%1 %2: ").arg(what, QLatin1String(name)) +
                   QString::fromStdString(core::InvalidIntegerMessage(view)));
}

} // namespace

DurationFields ReadDurationFields(const QString &what, const DurationTexts &texts)
{
    // Each Field call can throw, so statement order decides the report: hours "a" with seconds "b"
    // names only the seconds.
    DurationFields fields;
    fields.milliseconds = Field(what, "milliseconds", texts.milliseconds);
    fields.seconds = Field(what, "seconds", texts.seconds);
    fields.minutes = Field(what, "minutes", texts.minutes);
    fields.hours = Field(what, "hours", texts.hours);
    return fields;
}

void RefuseWrappedDuration(const QString &what, const DurationFields &fields)
{
    // Held in 64 bits so that an excess shows: 1193 h is 4294800000 ms and passes, 1194 h is
    // 4298400000 ms and is refused.
    const std::int64_t exact =
        core::ExactDuration(fields.hours, fields.minutes, fields.seconds, fields.milliseconds);
    constexpr std::int64_t kLongest = std::numeric_limits<std::uint32_t>::max();
    if (exact >= 0 && exact <= kLongest)
        return;
    const QString parts = QStringLiteral("%1 h, %2 min, %3 s, %4 ms")
                              .arg(fields.hours)
                              .arg(fields.minutes)
                              .arg(fields.seconds)
                              .arg(fields.milliseconds);
    // Sent as it stands, the timer would take the 32-bit wrap of it: -1 h
    // as about 1192 h, -5 ms as 49.7 days.
    const QString why =
        exact < 0 ? QStringLiteral("below zero")
                  : QStringLiteral("more than the longest time the timer takes, ") +
                        QString::fromStdString(core::DurationText(std::numeric_limits<std::uint32_t>::max()));
    throw AppError(QStringLiteral("%1 (%2) comes to %3 ms, %4").arg(what, parts).arg(exact).arg(why));
}

} // namespace ostrid
