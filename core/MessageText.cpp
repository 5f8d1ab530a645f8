#include "MessageText.h"

#include "Utf8.h"

#include <algorithm>

namespace ostrid::core {

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";

} // namespace

bool ActsOnTheTerminal(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendLowerHex(std::string &out, unsigned value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kLowerDigits[(value >> shift) & 0x0F];
}

std::string VisibleText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        const Utf8Character decoded = DecodeUtf8(text, pos);
        const std::size_t length = decoded.length;
        if (length == 0) {
            out += "\\x";
            AppendLowerHex(out, byte, 2);
            ++pos;
            continue;
        }
        const char32_t c = decoded.value;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (ActsOnTheTerminal(c)) {
            out += c < 0x80 ? "\\x" : "\\u";
            AppendLowerHex(out, static_cast<unsigned>(c), c < 0x80 ? 2 : 4);
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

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
            // For example, 0xE9 becomes 0xC3 0xA9.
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
