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

// Latin-1 bytes (the sequence file's character set) as UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);
// UTF-8 as Latin-1 bytes; a character beyond U+00FF becomes '?', and so does
// a byte that is not part of valid UTF-8.
std::string Utf8ToLatin1(std::string_view utf8);

} // namespace ostrid::core
