/*
 * Runs one table of texts through three integer conversions, so they must agree on what counts as
 * an integer. The parser returns an optional, the strict form throws AppError, and the defaulting
 * form gives a fallback.
 */
#include "AppError.h"
#include "IntegerText.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
    const char *text;
    // Empty when the text must be refused.
    std::optional<std::int32_t> value;
};

// Hex digits fill all 32 bits as two's complement, so $FFFFFFFF is -1 and $80000000 is INT32_MIN,
// while decimal 2147483648 is out of range. Leading spaces pass; a trailing space or a leading tab
// does not.
const Case kCases[] = {
    {"5", 5},
    {" 5", 5},
    {"   -12", -12},
    {"+7", 7},
    {"-2147483648", INT32_MIN},
    {"2147483647", INT32_MAX},
    {"002147483647", INT32_MAX},
    {"$10", 16},
    {"0x1f", 31},
    {"0X1F", 31},
    {"x1F", 31},
    {"X1f", 31},
    {"$FFFFFFFF", -1},
    {"$80000000", INT32_MIN},
    {"$00000001", 1},
    {" $a", 10},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$100000000", std::nullopt},
    {"5 ", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"- 5", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"x", std::nullopt},
    {"-$10", std::nullopt},
    {"$1G", std::nullopt},
    {"1.5", std::nullopt},
    {"abc", std::nullopt},
    {"\t5", std::nullopt},
    {"1e3", std::nullopt},
};

TEST(IntegerText, ParsesExactlyTheIntegerForms)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ostrid::ParseInteger(QString::fromLatin1(c.text)), c.value);
    }
}

TEST(IntegerText, StrictConversionNamesTheTextUnchanged)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        if (c.value) {
            EXPECT_EQ(ostrid::StrToInt(text), *c.value);
            continue;
        }
        try {
            ostrid::StrToInt(text);
            ADD_FAILURE() << "no error raised";
        } catch (const ostrid::AppError &error) {
            // The message quotes the input as given, spaces included.
            EXPECT_EQ(error.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
}

TEST(IntegerText, DefaultingConversionFallsBackOnlyWhereStrictFails)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text);
        // No row parses to 2, so a fallback cannot pass for a parsed value.
        EXPECT_EQ(ostrid::StrToIntDef(QString::fromLatin1(c.text), 2), c.value.value_or(2));
    }
}

} // namespace
