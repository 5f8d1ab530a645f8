/*
 * Checks how quoted text is shortened to kQuotedTextLimit characters with an ellipsis marking the
 * cut, and how text passes between Latin-1 and UTF-8 in both directions. The long quotation cases
 * are built from the limit itself, so they follow a change of the constant.
 */
#include "MessageText.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrid::core {
namespace {

std::string Repeat(const std::string &piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(QuotedText, CutsAfterTheLimitInCharactersAndMarksTheCut)
{
    const std::size_t limit = kQuotedTextLimit;
    struct Case {
        const char *name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"short", "abc", "abc"},
        {"empty", "", ""},
        {"exactly the limit", std::string(limit, 'a'), std::string(limit, 'a')},
        {"one over", std::string(limit + 1, 'a'), std::string(limit, 'a') + "\u2026"},
        // Two-, three- and four-byte characters count as one and are never split.
        {"Cyrillic", Repeat("\u0416", limit + 3), Repeat("\u0416", limit) + "\u2026"},
        {"CJK", Repeat("\u96E8", limit), Repeat("\u96E8", limit)},
        {"emoji", Repeat("\U0001F600", limit + 1), Repeat("\U0001F600", limit) + "\u2026"},
        // A stray byte counts as one character and stays as it is.
        {"invalid bytes", std::string(limit + 5, '\xFF'), std::string(limit, '\xFF') + "\u2026"},
        {"truncated sequence at the end", "ab\xE2\x82", "ab\xE2\x82"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuotedText(c.text), c.shown);
    }
}

TEST(Latin1, EveryByteRoundTripsThroughUtf8)
{
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    const std::string utf8 = Latin1ToUtf8(every);
    // Bytes 0 to 127 stay one byte each and 128 to 255 become two, so 256 input bytes give 128 +
    // 256 = 384.
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(Latin1ToUtf8("\xE9t\xE9"), "\u00E9t\u00E9");
    EXPECT_EQ(Utf8ToLatin1(utf8), every);
}

TEST(Latin1, CharactersBeyondLatin1AndInvalidBytesBecomeQuestionMarks)
{
    EXPECT_EQ(Utf8ToLatin1("A\u0416B\u96E8C\U0001F600D"), "A?B?C?D");
    // FF and 80 are refused one by one, and the C3 at the end lacks its second byte, so each of
    // the three gives its own question mark.
    EXPECT_EQ(Utf8ToLatin1("\xFF\x80x\xC3"), "??x?");
}

} // namespace
} // namespace ostrid::core
