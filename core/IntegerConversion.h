// The two integer conversions every number typed or read goes through, on
// UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrid::core {

// After optional leading blanks: an optional sign and decimal digits fitting
// a signed 32-bit integer, or "$", "x" or "0x" (either case) with 1 ... 8 hex
// digits taken as a 32-bit pattern. Nothing may follow.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// "'<text>' is not a valid integer value", the text quoted as messages quote.
std::string InvalidIntegerMessage(std::string_view text);

// Strict: raises Error with InvalidIntegerMessage(text).
std::int32_t StrToInt(std::string_view text);

// Defaulting: the default where the strict conversion would fail.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

} // namespace ostrid::core
