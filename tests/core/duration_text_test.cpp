/*
 * Checks the text DurationText gives for a count of milliseconds, from zero to the largest 32-bit
 * value.
 */
#include "Durations.h"

#include <gtest/gtest.h>

namespace ostrid::core {
namespace {

TEST(DurationText, NamesTheUnitsThatAreNotZeroLargestFirst)
{
    struct Case {
        std::uint32_t ms;
        const char *text;
    };
    // 3723004 is 3600000 + 120000 + 3000 + 4; in 3600500 the zero minutes and seconds are left
    // out.
    const Case cases[] = {
        {0, "0 ms"},
        {1, "1 ms"},
        {500, "500 ms"},
        {1000, "1 s"},
        {90000, "1 min 30 s"},
        {3600000, "1 h"},
        {3723004, "1 h 2 min 3 s 4 ms"},
        {3600500, "1 h 500 ms"},
        // The longest a timer takes: 2^32 - 1 ms.
        {4294967295u, "1193 h 2 min 47 s 295 ms"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DurationText(c.ms), c.text) << c.ms;
}

} // namespace
} // namespace ostrid::core
