// The TIME of the command line: plain milliseconds, or hours, minutes,
// seconds and milliseconds written the way people write them.
#pragma once

#include <cstdint>
#include <string_view>

namespace ostrid::ctl {

// "2000" (milliseconds), or terms <number><unit> with the units h, m (or
// min), s (or sec) and ms, largest first and each at most once: "250ms", "7.25s", "1h2m3s",
// "90s". A number may have a decimal fraction as long as the whole comes to
// whole milliseconds. Returns the milliseconds; raises core::Error naming the
// text when it is no time, is negative, or is longer than 2^32 - 1 ms: a
// duration travels as 32 bits, and a typed time that wrapped round would
// program a short one in its place.
std::uint32_t ParseTime(std::string_view text);

} // namespace ostrid::ctl
