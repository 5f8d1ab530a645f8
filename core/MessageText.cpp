#include "MessageText.h"

#include "Utf8.h"

#include <algorithm>

namespace ostrid::core {

std::string QuotedText(std::string_view utf8, std::size_t limit)
{
    std::size_t pos = 0;
    for (std::size_t characters = 0; pos < utf8.size(); ++characters) {
        if (characters == limit)
            return std::string(utf8.substr(0, pos)) + "\u2026";
        pos += std::max<std::size_t>(DecodeUtf8(utf8, pos).length, 1);
    }
    return std::string(utf8);
}

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Utf8Character c = DecodeUtf8(utf8, pos);
        out += c.length > 0 && c.value <= 0xFF ? static_cast<char>(c.value) : '?';
        pos += std::max<std::size_t>(c.length, 1);
    }
    return out;
}

} // namespace ostrid::core
