#include "OutputText.h"

#include "ExitCode.h"
#include "MessageText.h"
#include "Platform.h"

#include <cerrno>
#include <cstring>

namespace ostrid::ctl {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at `pos`, 0 when the bytes there are not
// one.
std::size_t Utf8Length(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
            return 0;
    return length;
}

// The code point of the valid UTF-8 sequence of `length` bytes at `pos`.
char32_t CodePoint(std::string_view text, std::size_t pos, std::size_t length)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (length == 1)
        return lead;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return value;
}

// C1 controls, and the characters that move or reorder what a terminal shows
// after them: the line and paragraph separators and the bidirectional marks,
// embeddings, overrides and isolates.
bool IsHiddenControl(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::string &out, unsigned value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kLowerDigits[(value >> shift) & 0x0F];
}

} // namespace

std::string VisibleText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        const std::size_t length = Utf8Length(text, pos);
        if (length == 0) {
            out += "\\x";
            AppendHex(out, byte, 2);
            ++pos;
            continue;
        }
        const char32_t c = CodePoint(text, pos, length);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            AppendHex(out, static_cast<unsigned>(c), 2);
        } else if (IsHiddenControl(c)) {
            out += "\\u";
            AppendHex(out, static_cast<unsigned>(c), 4);
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

std::string Quoted(std::string_view text) { return "'" + VisibleText(core::QuotedText(text)) + "'"; }

std::string HexBytes(const std::uint8_t *bytes, std::size_t count)
{
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += kUpperDigits[bytes[i] >> 4];
        text += kUpperDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char c = utf8[pos];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kLowerDigits[byte >> 4];
            out += kLowerDigits[byte & 0x0F];
        } else if (byte >= 0x80) {
            const std::size_t length = Utf8Length(utf8, pos);
            if (length == 0) {
                out += "\\ufffd";
                ++pos;
                continue;
            }
            // C1 controls escaped as well, so that the JSON read on a
            // terminal is as harmless as the text listing.
            const char32_t c = CodePoint(utf8, pos, length);
            if (c <= 0x9F) {
                out += "\\u";
                AppendHex(out, static_cast<unsigned>(c), 4);
            } else {
                out.append(utf8.substr(pos, length));
            }
            pos += length;
            continue;
        } else {
            out += c;
        }
        ++pos;
    }
    out += '"';
    return out;
}

void Write(std::FILE *to, std::string_view text) { WriteStream(to, text); }

std::string OutputFailureMessage(int error, std::string_view done)
{
    std::string message = "cannot write to standard output: ";
    message += error != 0 ? std::strerror(error) : "the output failed";
    if (!done.empty()) {
        message += "; ";
        message += done;
    }
    return message;
}

void WriteOutput(std::FILE *out, std::string_view text, std::string_view done)
{
    errno = 0;
    const bool written = WriteStream(out, text);
    if (written && std::fflush(out) == 0 && std::ferror(out) == 0)
        return;
    throw CommandFailure(kOutputFailed, OutputFailureMessage(errno, done));
}

std::string ListedWithAnd(const std::vector<std::string> &names, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count && i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == count ? " and " : ", ";
        text += names[i];
    }
    return text;
}

std::string UsbId(std::uint16_t id)
{
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, id = static_cast<std::uint16_t>(id >> 4))
        text[static_cast<std::size_t>(i)] = kLowerDigits[id & 0x0F];
    return text;
}

} // namespace ostrid::ctl
