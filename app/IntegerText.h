// The two integer conversions on the windows' texts: the shared conversions,
// with errors raised as the program's AppError.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace ostrid {

// After optional leading blanks: an optional sign and decimal digits fitting a
// signed 32-bit integer, or "$", "x" or "0x" (either case) with 1 ... 8 hex
// digits taken as a 32-bit pattern. Nothing may follow.
std::optional<std::int32_t> ParseInteger(const QString &text);

// Strict: raises AppError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString &text);

// Defaulting: the default where the strict conversion would fail.
std::int32_t StrToIntDef(const QString &text, std::int32_t fallback);

} // namespace ostrid
