// Reading UTF-8 one character at a time, the one decoder of the program and
// the command-line tool. Only well-formed sequences count as characters:
// overlong forms, surrogates, values beyond U+10FFFF and cut sequences do
// not, so every caller treats a stray byte the same way.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrid::core {

struct Utf8Character {
    char32_t value = 0;
    // The bytes the character takes, 1 to 4; 0 when the byte at the position
    // starts no well-formed sequence (the caller takes that byte alone).
    std::size_t length = 0;
};

// The character that starts at `pos` (< text.size()).
Utf8Character DecodeUtf8(std::string_view text, std::size_t pos);

} // namespace ostrid::core
