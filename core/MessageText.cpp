#include "MessageText.h"

#include <cstdint>

namespace ostrid::core {

namespace {

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point at `pos` and its length; nullopt-like -1 for invalid bytes.
std::int32_t Decode(std::string_view text, std::size_t pos, std::size_t &length)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    length = 1;
    if (lead < 0x80)
        return lead;
    const std::size_t n = SequenceLength(lead);
    if (n == 1 || pos + n > text.size())
        return -1;
    std::int32_t value = lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!IsContinuation(byte))
            return -1;
        value = (value << 6) | (byte & 0x3F);
    }
    length = n;
    return value;
}

} // namespace

std::string QuotedText(std::string_view utf8)
{
    std::size_t pos = 0;
    for (std::size_t characters = 0; pos < utf8.size(); ++characters) {
        if (characters == kQuotedTextLimit)
            return std::string(utf8.substr(0, pos)) + "\u2026";
        std::size_t length = 1;
        Decode(utf8, pos, length);
        pos += length;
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
        std::size_t length = 1;
        const std::int32_t value = Decode(utf8, pos, length);
        out += value >= 0 && value <= 0xFF ? static_cast<char>(value) : '?';
        pos += length;
    }
    return out;
}

} // namespace ostrid::core
