/*
 * Checks the picture drawn from a table of steps pixel by pixel, the errors for cells that are no
 * integers, and the rounding of step widths. The tables come from MakeTable, which adds the header
 * and the blank trailing row around the steps. The drawn canvas is reduced to its black pixels and
 * compared with horizontal and vertical runs that Expected turns into a pixel set. The last test
 * calls the width rounding directly, with ties, values beyond 32 bits and quotients that are no
 * finite number.
 */
#include "SequenceDiagram.h"

#include "AppError.h"
#include "SequenceTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace ostrid {
namespace {

using test::BlackPixels;
using test::MakeTable;
using test::PixelSet;
using test::Secs;
using test::Span;
using test::SpanPixels;
using test::Step;

// Rows count downwards, so the high level has the smaller number. As a line leaves out its end
// point, a rise paints rows 75 to 26 and a fall rows 25 to 74; the horizontal line that follows
// paints the corner.
constexpr int kHigh = 25;
constexpr int kLow = 75;

// Overlapping runs merge in the set, so a run may cross or repeat pixels of another one.
PixelSet Expected(const std::vector<Span> &runs) { return SpanPixels(runs, kDiagramWidth, kDiagramHeight); }

TEST(SequenceDiagram, NoPictureWithoutStepsOrWithoutPositiveTotal)
{
    struct Case {
        const char *name;
        std::vector<StepRow> table;
    };
    // It is the sum that decides: steps of 1 s and -1 s add up to 0 and give no picture, though
    // one of them is positive.
    const Case cases[] = {
        {"no rows at all", {}},
        {"header only", {test::HeaderRow()}},
        {"header and trailing row", MakeTable({})},
        {"all steps last 0 ms", MakeTable({Secs("On", 0), Secs("Off", 0)})},
        {"negative step cancels the total", MakeTable({Secs("On", 1), Secs("Off", -1)})},
        {"negative total", MakeTable({Secs("On", 1), Secs("Off", -2)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DrawSequenceDiagram(c.table).has_value());
    }
}

TEST(SequenceDiagram, DrawsTheTraceOfTheSteps)
{
    // The runs follow from the widths: a step gets its share of 533 pixels, rounded. One second
    // out of two is 266.5, rounded to 266, so "On then Off" turns at x = 266 and ends before x =
    // 532, leaving the last column white.
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<Span> runs; // both ends included
    };
    // In the negative case the total is 3 s and the widths are 533, -178 and 178. The pen goes to
    // 533, back to 355 painting the low line on the way, rises there and runs right again. After a
    // final "On" the trace falls in column 532, even where the widths add up to 533 or 534.
    const Case cases[] = {
        {"one On step",
         {Secs("On", 5)},
         {{0, 26, 0, kLow}, {0, kHigh, 532, kHigh}, {532, kHigh, 532, kLow - 1}}},
        {"one Off step", {Secs("Off", 5)}, {{0, kLow, 532, kLow}}},
        {"On then Off",
         {Secs("On", 1), Secs("Off", 1)},
         {{0, 26, 0, kLow}, {0, kHigh, 265, kHigh}, {266, kHigh, 266, kLow - 1}, {266, kLow, 531, kLow}}},
        {"Off then On",
         {Secs("Off", 1), Secs("On", 1)},
         {{0, kLow, 265, kLow}, {266, 26, 266, kLow}, {266, kHigh, 531, kHigh}, {532, kHigh, 532, kLow - 1}}},
        {"three equal steps are 178 wide each",
         {Secs("On", 1), Secs("Off", 1), Secs("On", 1)},
         {{0, 26, 0, kLow},
          {0, kHigh, 177, kHigh},
          {178, kHigh, 178, kLow - 1},
          {178, kLow, 355, kLow},
          {356, 26, 356, kLow},
          {356, kHigh, 532, kHigh},
          {532, kHigh, 532, kLow - 1}}},
        {"On, On: one high line",
         {Secs("On", 1), Secs("On", 1)},
         {{0, 26, 0, kLow}, {0, kHigh, 532, kHigh}, {532, kHigh, 532, kLow - 1}}},
        {"lower-case on draws no edge",
         {Secs("Off", 1), Secs("on", 1), Secs("Off", 1)},
         {{0, kLow, 532, kLow}}},
        {"no rise after a step that is neither state; the fall stays low",
         {Secs("X", 1), Secs("On", 1), Secs("Off", 1)},
         {{0, kLow, 532, kLow}}},
        {"a negative step moves the pen back",
         {Secs("On", 3), Secs("Off", -1), Secs("On", 1)},
         {{0, 26, 0, kLow},
          {0, kHigh, 532, kHigh},
          {356, kLow, 532, kLow},
          {355, 26, 355, kLow},
          {532, kHigh, 532, kLow - 1}}},
        {"a tiny step has width 0 and shows only its edges",
         {Secs("Off", 1000), Step{"On", "0", "0", "0", "1"}, Secs("Off", 1000)},
         {{0, kLow, 531, kLow}, {266, kHigh, 266, kLow}}},
        {"cells with blanks and hexadecimal convert like decimal ones",
         {Step{"On", " 0", "$0", "0", " 0x3E8"}, Step{"Off", "0", "0", "x1", "0"}},
         {{0, 26, 0, kLow}, {0, kHigh, 265, kHigh}, {266, kHigh, 266, kLow - 1}, {266, kLow, 531, kLow}}},
        // Step 1 lasts 2^32 + 10 ms and step 2 -(2^32 - 523) ms, so T = 533 ms
        // and the widths are 2^32 + 10 and -(2^32 - 523): in the 32-bit pen
        // position they wrap to 10 and 523.
        {"widths wrap in 32 bits",
         {Step{"On", "0", "0", "4294967", "306"}, Step{"Off", "0", "0", "-4294967", "227"}},
         {{0, 26, 0, kLow}, {0, kHigh, 9, kHigh}, {10, kHigh, 10, kLow - 1}, {10, kLow, 532, kLow}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PixelCanvas> canvas = DrawSequenceDiagram(MakeTable(c.steps));
        ASSERT_TRUE(canvas.has_value());
        EXPECT_EQ(canvas->width(), kDiagramWidth);
        EXPECT_EQ(canvas->height(), kDiagramHeight);
        EXPECT_EQ(BlackPixels(*canvas), Expected(c.runs));
    }
}

TEST(SequenceDiagram, OnlyStepRowsAreRead)
{
    // Header and trailing row hold no numbers; a trailing row with text is
    // still not a step.
    std::vector<StepRow> table = MakeTable({Secs("Off", 1)});
    // Reading this row would raise a conversion error for "abc", and its "On" would add an edge.
    table.back() = StepRow{"t9", "On", "abc", "abc", "abc", "abc"};
    const auto canvas = DrawSequenceDiagram(table);
    ASSERT_TRUE(canvas.has_value());
    EXPECT_EQ(BlackPixels(*canvas), Expected({{0, kLow, 532, kLow}}));
}

TEST(SequenceDiagram, FirstCellThatIsNoIntegerRaisesTheConversionError)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        QString expected;
    };
    // Cells are converted step by step, and within a step from hours to milliseconds; the first
    // bad one is reported. The last case shows that a running total of 0 does not end the
    // conversion early.
    const Case cases[] = {
        {"hours", {Step{"On", "abc", "0", "1", "0"}}, "'abc' is not a valid integer value"},
        {"empty cell", {Step{"On", "0", "", "1", "0"}}, "'' is not a valid integer value"},
        {"within a step, hours before minutes",
         {Step{"On", "h?", "m?", "s?", "ms?"}},
         "'h?' is not a valid integer value"},
        {"within a step, seconds before milliseconds",
         {Step{"On", "0", "0", "s?", "ms?"}},
         "'s?' is not a valid integer value"},
        {"an earlier step before a later one",
         {Step{"On", "0", "0", "1", "first"}, Step{"Off", "second", "0", "1", "0"}},
         "'first' is not a valid integer value"},
        {"a bad cell after a zero total is still found",
         {Secs("On", 0), Step{"Off", "0", "0", "0", "1.5"}},
         "'1.5' is not a valid integer value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const auto canvas = DrawSequenceDiagram(MakeTable(c.steps));
            // Without this line a call that raises nothing would pass the test unnoticed.
            ADD_FAILURE() << "no error; picture " << (canvas ? "drawn" : "empty");
        } catch (const AppError &error) {
            EXPECT_EQ(error.message(), c.expected);
        }
    }
}

TEST(RoundedStepWidth, RoundsTheScaledWidthHalvesToEven)
{
    const long double two32 = std::ldexp(1.0L, 32);
    const long double two64 = std::ldexp(1.0L, 64);
    struct Case {
        const char *name;
        long double duration, total;
        std::int32_t expected;
    };
    // The exact width is 533 * duration / total. Durations 1, 3 and 5 of 1066 give 0.5, 1.5 and
    // 2.5, which round to the even neighbours 0, 2 and 2. Larger results keep their low 32 bits as
    // a signed number: 2^32 + 10 becomes 10, and 3 * 2^31 becomes -2^31. Infinity and not-a-number
    // give 0.
    const Case cases[] = {
        {"266.5", 1000, 2000, 266},
        {"177.67", 1, 3, 178},
        {"266.4998", 1000000, 2000001, 266},
        {"whole", 1, 1, 533},
        {"0.5", 1, 1066, 0},
        {"1.5", 3, 1066, 2},
        {"2.5", 5, 1066, 2},
        {"-0.5", -1, 1066, 0},
        {"-1.5", -3, 1066, -2},
        {"-266.5", -1000, 2000, -266},
        {"-177.67", -1, 3, -178},
        // 533 w / T lies just above 808.5, closer than double precision sees.
        {"extended precision decides", 2594989991861778.0L, 1710735517207579.0L, 809},
        {"extended precision decides below a half", 2281226355403481.0L, 1950110100128397.0L, 623},
        {"2^32 + 10", two32 + 10, 533, 10},
        {"3 * 2^31 wraps to the most negative", 3 * std::ldexp(1.0L, 31), 533, INT32_MIN},
        {"-(2^32 + 10)", -(two32 + 10), 533, -10},
        {"beyond 64 bits", two64 + 5 * std::ldexp(1.0L, 20), 533, 5 * (1 << 20)},
        {"beyond 64 bits, negative", -(two64 + 5 * std::ldexp(1.0L, 20)), 533, -5 * (1 << 20)},
        {"2^100", std::ldexp(1.0L, 100), 533, 0},
        {"-3 * 2^31", -3 * std::ldexp(1.0L, 31), 533, INT32_MIN},
        {"infinite", 1, 0, 0},
        {"not a number", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RoundedStepWidth(c.duration, c.total), c.expected);
    }
}

} // namespace
} // namespace ostrid
