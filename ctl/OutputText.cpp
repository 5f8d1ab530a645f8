#include "OutputText.h"

#include "ExitCode.h"
#include "MessageText.h"
#include "Platform.h"
#include "Utf8.h"

#include <cerrno>
#include <cstring>

namespace ostrid::ctl {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

} // namespace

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
        const core::Utf8Character decoded = core::DecodeUtf8(utf8, pos);
        const std::size_t length = decoded.length;
        if (length == 0) {
            out += "\\ufffd";
            ++pos;
            continue;
        }
        const char32_t c = decoded.value;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (core::ActsOnTheTerminal(c)) {
            // Beyond what JSON requires: the JSON read on a terminal is as
            // harmless as the text listing.
            out += "\\u";
            core::AppendLowerHex(out, static_cast<unsigned>(c), 4);
        } else {
            out.append(utf8.substr(pos, length));
        }
        pos += length;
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
    std::string text;
    core::AppendLowerHex(text, id, 4);
    return text;
}

} // namespace ostrid::ctl
