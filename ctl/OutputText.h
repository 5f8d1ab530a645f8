// How the tool writes values for people and for programs: bytes as hex, texts
// as JSON strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace ostrid::ctl {

// "00 01 FF": two upper-case digits per byte, separated by blanks.
std::string HexBytes(const std::uint8_t *bytes, std::size_t count);

// The text as a JSON string with its quotes. Control characters are escaped;
// bytes that are not UTF-8 become U+FFFD, so the output always parses.
std::string JsonString(std::string_view utf8);

// Writes the text as it is. The tool writes through the C library only: the
// C++ streams' start-up (the locale and its facets) would cost a short run
// of the tool as much as everything else it does.
void Write(std::FILE *to, std::string_view text);

// Four lower-case hex digits, as USB ids are written.
std::string UsbId(std::uint16_t id);

} // namespace ostrid::ctl
