// The one UTF-8 decoder: every boundary of the encoding, and each way a
// sequence can be ill-formed, as a table.
#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrid::core {
namespace {

TEST(DecodeUtf8, ReadsWellFormedSequencesAndRefusesTheRest)
{
    struct Case {
        const char *name;
        std::string bytes;
        char32_t value;     // when accepted
        std::size_t length; // 0: refused
    };
    const Case cases[] = {
        {"ASCII", "A", U'A', 1},
        {"NUL", std::string(1, '\0'), 0, 1},
        {"last one-byte", "\x7f", 0x7F, 1},
        {"first two-byte", "\xc2\x80", 0x80, 2},
        {"last two-byte", "\xdf\xbf", 0x7FF, 2},
        {"first three-byte", "\xe0\xa0\x80", 0x800, 3},
        {"last before the surrogates", "\xed\x9f\xbf", 0xD7FF, 3},
        {"first after the surrogates", "\xee\x80\x80", 0xE000, 3},
        {"last three-byte", "\xef\xbf\xbf", 0xFFFF, 3},
        {"first four-byte", "\xf0\x90\x80\x80", 0x10000, 4},
        {"last code point", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
        {"only the first character is read", "\xc3\xa9z", 0xE9, 2},

        {"overlong two-byte C0", "\xc0\x80", 0, 0},
        {"overlong two-byte C1", "\xc1\xbf", 0, 0},
        {"overlong three-byte", "\xe0\x9f\xbf", 0, 0},
        {"overlong four-byte", "\xf0\x8f\xbf\xbf", 0, 0},
        {"first surrogate", "\xed\xa0\x80", 0, 0},
        {"last surrogate", "\xed\xbf\xbf", 0, 0},
        {"just beyond U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
        {"lead F5", "\xf5\x80\x80\x80", 0, 0},
        {"lead FF", "\xff", 0, 0},
        {"stray continuation byte", "\x80", 0, 0},
        {"two-byte cut at the end", "\xc3", 0, 0},
        {"three-byte cut at the end", "\xe2\x82", 0, 0},
        {"four-byte cut at the end", "\xf0\x9f\x98", 0, 0},
        {"second byte no continuation", "\xc3(", 0, 0},
        {"third byte no continuation", "\xe2\x82(", 0, 0},
        {"fourth byte no continuation", "\xf0\x9f\x98(", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Character decoded = DecodeUtf8(c.bytes, 0);
        EXPECT_EQ(decoded.length, c.length);
        if (c.length > 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(decoded.value), static_cast<std::uint32_t>(c.value));
        }
        // The same bytes in the middle of a text read the same.
        EXPECT_EQ(DecodeUtf8("ab" + c.bytes + "yz", 2).length, c.length);
        // Without its last byte a sequence is cut, even where the memory
        // beyond the text's end would complete it.
        if (c.length > 1 && c.bytes.size() == c.length) {
            const std::string text = "ab" + c.bytes;
            EXPECT_EQ(DecodeUtf8(std::string_view(text).substr(0, text.size() - 1), 2).length, 0u);
        }
    }
}

} // namespace
} // namespace ostrid::core
