// The TIME forms of the command line, accepted and refused, as one table.
#include "CoreError.h"
#include "TimeText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using ostrid::ctl::ParseTime;

// Each row of one table goes through ParseTime and either yields a number of milliseconds or is
// refused with an exact message. Whether the row holds a number decides which outcome the test
// demands, and the row's position and text form the test's name.
struct TimeCase {
    const char *text;
    // Both 0 and 4294967295 are accepted times, so no number is left over to stand for a refusal.
    std::optional<std::uint32_t> ms; // nullopt: refused
    const char *why = "";            // the refusal's reason, after "is not a time: "
};

class TimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, ConvertsOrRefusesNamingTheText)
{
    const TimeCase &c = GetParam();
    // Asks whether a value is present, not whether it is non-zero, so the row "0" is compared here
    // too.
    if (c.ms) {
        EXPECT_EQ(ParseTime(c.text), *c.ms);
        return;
    }
    // Caught by hand because the message is compared as well as the type. FAIL returns from the
    // test body when nothing was thrown.
    try {
        ParseTime(c.text);
        FAIL() << "accepted '" << c.text << "'";
    } catch (const ostrid::core::Error &error) {
        EXPECT_EQ(error.message(), "'" + std::string(c.text) + "' is not a time: " + c.why);
    }
}

const char kTooLong[] =
    "it is longer than 4294967295 ms (about 49.7 days), the longest time the device takes";

// The limit applies to the sum: 1193h2m47s is 4294967000 ms, so 295ms more lands exactly on the
// largest 32-bit value and 296ms is one too many. A fraction passes when it comes to whole
// milliseconds, as 0.001s does; 0.0001s would be a tenth of one.
const TimeCase kCases[] = {
    // plain milliseconds
    {"2000", 2000},
    {"0", 0},
    {"007", 7},
    {"4294967295", 4294967295u},
    // one unit
    {"250ms", 250},
    {"90s", 90000},
    {"7.25s", 7250},
    {"2m", 120000},
    {"2min", 120000},
    {"3sec", 3000},
    {"1h", 3600000},
    {"1.5h", 5400000},
    {"0.001s", 1},
    {".5s", 500},
    {"5.0", 5},
    // several, largest first
    {"1h2m3s", 3723000},
    {"1h2m3s4ms", 3723004},
    {"1h30s", 3630000},
    {"2m500ms", 120500},
    {"1193h2m47s295ms", 4294967295u},
    // refusals
    {"", std::nullopt, "it is empty"},
    {"-5", std::nullopt, "a time cannot be negative"},
    {"-1s", std::nullopt, "a time cannot be negative"},
    {"1h-2m", std::nullopt, "a time cannot be negative"},
    {"4294967296", std::nullopt, kTooLong},
    {"1193h2m47s296ms", std::nullopt, kTooLong},
    {"1194h", std::nullopt, kTooLong},
    {"99999999999s", std::nullopt, kTooLong},
    {"5d", std::nullopt, "unknown unit 'd' (the units are h, m or min, s or sec, and ms)"},
    {"5 s", std::nullopt, "unexpected ' '; write milliseconds (250) or a form such as 250ms, 7.25s, 1h2m3s"},
    {"+5s", std::nullopt, "unexpected '+'; write milliseconds (250) or a form such as 250ms, 7.25s, 1h2m3s"},
    {"s", std::nullopt, "a unit needs a number before it"},
    {"1h30", std::nullopt, "the number after the last unit has no unit"},
    {"3s1h", std::nullopt, "the units go from hours down to milliseconds, each at most once"},
    {"1s1s", std::nullopt, "the units go from hours down to milliseconds, each at most once"},
    {"2.5ms", std::nullopt, "it is not a whole number of milliseconds"},
    {"0.0001s", std::nullopt, "it is not a whole number of milliseconds"},
    {"5.", std::nullopt, "a decimal point needs digits after it"},
    {"0x10", std::nullopt, "unknown unit 'x' (the units are h, m or min, s or sec, and ms)"},
};

INSTANTIATE_TEST_SUITE_P(Forms, TimeText, ::testing::ValuesIn(kCases), [](const auto &info) {
    // The index keeps names unique where texts collapse to the same letters: ".5s" and "+5s" both
    // end in "_5s". Inserting a row renumbers the tests after it.
    std::string name = "Case" + std::to_string(info.index) + "_";
    // Test names may not hold signs, dots or spaces, so these become underscores. The cast is
    // needed because isalnum is undefined for negative char values.
    for (const char c : std::string(info.param.text))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

} // namespace
