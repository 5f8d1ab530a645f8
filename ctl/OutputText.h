// How the tool writes values for people and for programs: bytes as hex, texts
// as JSON strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrid::ctl {

// "00 01 FF": two upper-case digits per byte, separated by blanks.
std::string HexBytes(const std::uint8_t *bytes, std::size_t count);

// The text as a JSON string with its quotes. Control characters are escaped;
// bytes that are not UTF-8 become U+FFFD, so the output always parses.
std::string JsonString(std::string_view utf8);

// Four lower-case hex digits, as USB ids are written.
std::string UsbId(std::uint16_t id);

} // namespace ostrid::ctl
