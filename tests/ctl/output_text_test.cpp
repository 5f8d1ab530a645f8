// The tool's one way of showing a text from outside: every case of what a
// terminal would act on made visible, everything else kept.
#include "OutputText.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using ostrid::ctl::JsonLine;
using ostrid::ctl::Quoted;
using ostrid::ctl::VisibleText;

// The text is a std::string, not a C string, because one case holds a zero byte and must carry its
// length along. The name becomes the suffix of the test's name, so it must be unique in the table
// and made of letters and digits.
struct VisibleCase {
    const char *name;
    std::string text;
    std::string shown;
};

class Visible : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(Visible, ShowsTheText) { EXPECT_EQ(VisibleText(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Texts, Visible,
    ::testing::Values(VisibleCase{"Plain", "Sequence1.txt", "Sequence1.txt"},
                      VisibleCase{"LettersOfAnyScript", "Relais für Zeit, таймер, 計時器 \xf0\x9f\x95\x92",
                                  "Relais für Zeit, таймер, 計時器 \xf0\x9f\x95\x92"},
                      VisibleCase{"LineBreaksAndTab", "a\nb\rc\td", "a\\nb\\rc\\td"},
                      VisibleCase{"EscapeAndBell", "\x1b]0;x\x07\x1b[2J", "\\x1b]0;x\\x07\\x1b[2J"},
                      VisibleCase{"NulAndDel", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
                      VisibleCase{"C1Controls", "\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f\xc2\xa0",
                                  "\\u0080\\u0085\\u009b\\u009f\xc2\xa0"},
                      VisibleCase{"SeparatorsAndBidi",
                                  "a\xe2\x80\xa8"
                                  "b\xe2\x80\xa9"
                                  "c\xe2\x80\xae"
                                  "d\xe2\x81\xa6"
                                  "e\xe2\x80\x8f",
                                  "a\\u2028b\\u2029c\\u202ed\\u2066e\\u200f"},
                      VisibleCase{"InvalidBytes", "\xff\xfe", "\\xff\\xfe"},
                      VisibleCase{"CutSequence", "ab\xc3", "ab\\xc3"},
                      VisibleCase{"Overlong", "\xc0\x8a", "\\xc0\\x8a"},
                      VisibleCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      VisibleCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}),
    [](const auto &info) { return std::string(info.param.name); });

// Exactly 48 characters pass without a mark. From a longer text 48 are kept, and the ellipsis
// U+2026 stands inside the closing quote.
TEST(Quoted, CutsLongTextsAfterTheMessageLimitWithAMark)
{
    EXPECT_EQ(Quoted("on"), "'on'");
    EXPECT_EQ(Quoted(std::string(48, 'x')), "'" + std::string(48, 'x') + "'");
    EXPECT_EQ(Quoted(std::string(100 * 1024, 'x')), "'" + std::string(48, 'x') + "\xe2\x80\xa6'");
    // Cut first, then made visible: 48 line breaks, each shown as an escape.
    std::string breaks;
    for (int i = 0; i < 48; ++i)
        breaks += "\\n";
    EXPECT_EQ(Quoted(std::string(60, '\n')), "'" + breaks + "\xe2\x80\xa6'");
}

TEST(Json, EscapesC1ControlsAsWell)
{
    EXPECT_EQ(JsonLine("f\xc3\xbcr\xc2\x85\x1b"), "\"f\xc3\xbcr\\u0085\\u001b\"");
    EXPECT_EQ(JsonLine("\xff"), "\"\\ufffd\"");
    // Every control by its number, backspace and form feed too; a real
    // U+FFFD as the replacement of a byte that is no UTF-8.
    EXPECT_EQ(JsonLine("\b\f\x7f\xef\xbf\xbd\xe2\x82!"), "\"\\u0008\\u000c\\u007f\\ufffd\\ufffd!\"");
    // Line feed, carriage return and tab keep their short JSON escapes, unlike backspace and form
    // feed above.
    EXPECT_EQ(JsonLine("\"\\ \n\r\t"), "\"\\\"\\\\ \\n\\r\\t\"");
}

TEST(Json, OneLineWithABlankAfterEachSeparatorOutsideStrings)
{
    // The ordered type keeps the order of insertion, so "b" is expected before "a"; the plain json
    // type would sort the keys.
    nlohmann::ordered_json value;
    value["b"] = nlohmann::ordered_json::array({1, 2, nullptr, true});
    // The colon and comma inside this string must not gain a blank, which a plain replacement over
    // the finished text would add.
    value["a"] = "x:y, z";
    value["c"] = nlohmann::ordered_json::object({{"d", "\u202e"}});
    EXPECT_EQ(JsonLine(value), "{\"b\": [1, 2, null, true], \"a\": \"x:y, z\", \"c\": {\"d\": \"\\u202e\"}}");
}

} // namespace
