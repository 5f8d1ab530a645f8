// How the tool writes values for people and for programs: bytes as hex, texts
// as JSON strings, texts from outside on one visible line.
#pragma once

#include "MessageText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ostrid::ctl {

// "00 01 FF": two upper-case digits per byte, separated by blanks.
std::string HexBytes(const std::uint8_t *bytes, std::size_t count);

// A JSON value on one line, as every JSON output of the tool is made of:
// nlohmann_json's text with a blank after each ':' and ',' between values
// ({"a": [1, 2]}), and inside strings every character that VisibleText makes
// visible escaped ("\n", "\u001b", "\u202e"). Bytes that are not UTF-8 and
// U+FFFD itself become "\ufffd", so the output always parses.
std::string JsonLine(const nlohmann::ordered_json &value);

// A text from outside the tool on one visible line: see core::VisibleText,
// which the program's windows use too.
using core::VisibleText;

// A text from outside quoted for a message: in single quotes, made visible,
// and cut after core::kQuotedTextLimit characters with "…".
std::string Quoted(std::string_view text);

// Writes the text as it is, for messages on stderr; a failure there has
// nowhere to be told. The tool writes through the C library only: the C++
// streams' start-up (the locale and its facets) would cost a short run of the
// tool as much as everything else it does.
void Write(std::FILE *to, std::string_view text);

// Writes the command's output and flushes it. Raises CommandFailure
// kOutputFailed when it did not all get through; `done`, when given, says
// what the command had already done, so that the message tells it.
void WriteOutput(std::FILE *out, std::string_view text, std::string_view done = {});

// The message for output that could not be written, with the system's reason.
std::string OutputFailureMessage(int error, std::string_view done = {});

// The first `count` names as a list: "a", "a and b", "a, b and c".
std::string ListedWithAnd(const std::vector<std::string> &names, std::size_t count);

// Four lower-case hex digits, as USB ids are written.
std::string UsbId(std::uint16_t id);

} // namespace ostrid::ctl
