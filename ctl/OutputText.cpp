/*
 * Turns bytes, ids, names and JSON values into the text the commands print, and puts that text on
 * a stream. The formatters return strings and touch no stream. Output goes through WriteStream,
 * either by Write, which drops the result, or by WriteOutput, which turns a failure into a
 * CommandFailure.
 */
#include "OutputText.h"

#include "ExitCode.h"
#include "MessageText.h"
#include "Platform.h"
#include "Utf8.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace ostrid::ctl {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

} // namespace

// The cut comes first, so the limit counts characters of the original text and no escape made by
// VisibleText is split.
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

std::string JsonLine(const nlohmann::ordered_json &value)
{
    // nlohmann escapes only what JSON requires (C0 controls, '"', '\\');
    // with its "replace" handler a byte that is not UTF-8 arrives as U+FFFD,
    // so what it writes always decodes here.
    const std::string compact = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(compact.size() + compact.size() / 8);
    // Tells structure from string contents, so that a ':' or ',' inside a string gets no blank
    // after it.
    bool inString = false;
    for (std::size_t pos = 0; pos < compact.size();) {
        const char c = compact[pos];
        if (!inString) {
            out += c;
            ++pos;
            if (c == ':' || c == ',')
                out += ' ';
            inString = c == '"';
            continue;
        }
        if (c == '\\') {
            // Its short forms of backspace and form feed as the other
            // controls are written: as a number.
            const char escaped = pos + 1 < compact.size() ? compact[pos + 1] : '\0';
            if (escaped == 'b')
                out += "\\u0008";
            else if (escaped == 'f')
                out += "\\u000c";
            else
                out.append(compact, pos, 2);
            pos += 2;
            continue;
        }
        if (c == '"') {
            out += c;
            ++pos;
            inString = false;
            continue;
        }
        const core::Utf8Character decoded = core::DecodeUtf8(compact, pos);
        // A failed decode has length 0; stepping over one byte keeps the loop moving.
        const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
        if (decoded.length == 0 || decoded.value == 0xFFFD || core::ActsOnTheTerminal(decoded.value)) {
            // Beyond what JSON requires: the JSON read on a terminal is as
            // harmless as the text listing.
            out += "\\u";
            core::AppendLowerHex(out, decoded.length == 0 ? 0xFFFDu : static_cast<unsigned>(decoded.value),
                                 4);
        } else {
            out.append(compact, pos, length);
        }
        pos += length;
    }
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
    // Cleared so that an error left by an earlier call is not given as the reason; if it stays 0,
    // the message says only that the output failed.
    errno = 0;
    const bool written = WriteStream(out, text);
    // The write may only fill the stream's buffer, so a full disk can first show at the flush.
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
    // Fills from the right, lowest digit first; the four fixed rounds keep leading zeros, so 0x2a
    // gives 002a.
    for (int i = 3; i >= 0; --i, id = static_cast<std::uint16_t>(id >> 4))
        text[static_cast<std::size_t>(i)] = kLowerDigits[id & 0x0F];
    return text;
}

} // namespace ostrid::ctl
