// Texts that go into messages, and the 8-bit character set of the sequence
// file. Messages are built by joining pieces, never by substituting into a
// text that holds user input, so nothing the user typed is reinterpreted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrid::core {

// A quoted text longer than this many characters is cut, so that no message
// box grows wider than the screen.
inline constexpr std::size_t kQuotedTextLimit = 48;

// A whole path in a message is cut later: the folders are what tells it
// from another file of the same name. Still short enough for a line.
inline constexpr std::size_t kQuotedPathLimit = 200;

// The UTF-8 text as a message shows it: whole when short, else its first
// `limit` characters followed by "…". Invalid bytes stay as they are.
std::string QuotedText(std::string_view utf8, std::size_t limit = kQuotedTextLimit);

// What a terminal acts on instead of showing it: the C0 controls and DEL,
// the C1 controls, and the characters that move or reorder what is shown
// after them: the line and paragraph separators and the bidirectional marks,
// embeddings, overrides and isolates. VisibleText and the command-line
// tool's JSON escape exactly these, each in its own notation.
bool ActsOnTheTerminal(char32_t c);

// A text from outside (an argument, a file, the system, a device) as a
// message, a listing or a window shows it, on one line and without anything
// a terminal or the text layout would act on: control characters (C0, DEL
// and C1), the line and paragraph separators and the bidirectional controls
// become escapes ("\n", "\t", "\r", "\x1b", "\u0085", "\u202e"), and so
// does each byte that is not UTF-8 ("\xff"). Everything else, letters of
// any script included, stays as it is.
std::string VisibleText(std::string_view text);

// Appends `digits` lower-case hex digits of `value`.
void AppendLowerHex(std::string &out, unsigned value, int digits);

// Latin-1 bytes (the sequence file's character set) as UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);
// UTF-8 as Latin-1 bytes; a character beyond U+00FF becomes '?', and so does
// a byte that is not part of valid UTF-8.
std::string Utf8ToLatin1(std::string_view utf8);

} // namespace ostrid::core
