// The upload encoding and the listings the sequencer shows, on their own;
// the windows' tests drive the same code through the real window.
#include "CoreError.h"
#include "Durations.h"
#include "FlashListing.h"
#include "SequenceUpload.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace ostrid::core {
namespace {

// Puts a heading row before the steps and an empty row after them, so step k sits at table index
// k. The listings expected below have one line per step, so neither extra row counts as a step.
Table MakeTable(const std::vector<TableRow> &steps)
{
    Table table{{"Timing", "Relay", "h", "min", "sec", "ms"}};
    table.insert(table.end(), steps.begin(), steps.end());
    table.push_back({});
    return table;
}

// What one run of the encoder left behind. The listing ends in "<error>" when the table was
// refused, and floored holds step numbers counted from 1.
struct Upload {
    std::array<std::uint32_t, kSequenceEntries> durations;
    std::array<std::uint8_t, kSequenceEntries> states;
    std::vector<std::string> listing;
    std::vector<int> floored;
};

// Runs the encoder and keeps the arrays even when it throws, so that a test can look at what was
// stored before the error.
Upload Encode(const Table &table, Upload upload = {})
{
    // The fillers are not zero, so a 0 found later was put there by the encoder and is not just an
    // entry left alone.
    upload.durations.fill(0xDEAD);
    upload.states.fill(0xEE);
    try {
        EncodeSequence(table, upload.durations, upload.states,
                       [&upload](int step, const EncodedStep &encoded) {
                           upload.listing.push_back(ListingLine(encoded));
                           if (encoded.floored)
                               upload.floored.push_back(step);
                       });
    } catch (const Error &) {
        upload.listing.push_back("<error>");
    }
    return upload;
}

TEST(EncodeSequence, StatesDurationsFloorsAndListing)
{
    const Upload upload = Encode(MakeTable({
        {"t1", "On", "0", "0", "0", "50"},   // raised to 100
        {"t2", "Off", "0", "0", "0", "0"},   // 0 stays 0
        {"t3", "on", "0", "0", "1", "-950"}, // 50 again; "on" is no On
        {"t4", "On", "0", "0", "0", "-5"},   // 2^32 - 5: above the floor
        {"t5", "On", "1", "2", "3", "4"},
        {"t6", "On", "1194", "0", "0", "0"}, // wraps modulo 2^32
    }));
    // A duration is h * 3600000 + min * 60000 + sec * 1000 + ms: t5 gives 3600000 + 120000 + 3000
    // + 4 = 3723004. For t6, 1194 hours are 4298400000 ms, and taking off 2^32 leaves 3432704; the
    // unsigned product in the expected text wraps the same way.
    EXPECT_EQ(upload.listing,
              (std::vector<std::string>{"1\t100", "0\t0", "0\t100", "1\t4294967291", "1\t3723004",
                                        "1\t" + std::to_string(1194u * 3600000u)}));
    // t3 comes to 1000 - 950 = 50 and is raised like t1. The 0 of t2 is not reported as raised.
    EXPECT_EQ(upload.floored, (std::vector<int>{1, 3}));
    EXPECT_EQ(upload.states[0], 1);
    EXPECT_EQ(upload.states[2], 0);
    EXPECT_EQ(upload.durations[3], 4294967291u);
    EXPECT_EQ(upload.durations[6], 0u) << "entries past the steps are cleared";
    EXPECT_EQ(upload.states[6], 0);
}

// A step is sent wrapped to 32 bits whenever its cells come to less than 0
// or more than 2^32 - 1; the encoding tells the caller which, and by how much.
TEST(EncodeSequence, TellsWhichStepsWrapAndWhatTheyCameTo)
{
    // exact is the signed sum of the cells before wrapping, which needs 64 bits; sent is the same
    // sum modulo 2^32.
    struct Case {
        TableRow row;
        std::int64_t exact;
        bool wrapped;
        std::uint32_t sent;
    };
    // 1200 hours are 4320000000 ms, and less 4294967296 that leaves 25032704. The third and fourth
    // rows sit on either side of the limit: 1193 h 2 min 47 s is 4294967000 ms, so 295 ms more
    // still fits and 296 ms wraps to 0.
    const Case cases[] = {
        {{"t1", "On", "1200", "0", "0", "0"}, 4320000000, true, 25032704u},
        {{"t2", "On", "0", "0", "0", "-1"}, -1, true, 4294967295u},
        {{"t3", "On", "1193", "2", "47", "295"}, 4294967295, false, 4294967295u},
        {{"t4", "On", "1193", "2", "47", "296"}, 4294967296, true, 0u},
        {{"t5", "On", "-1", "0", "0", "3600000"}, 0, false, 0u}, // negative cells, no wrap
    };
    std::vector<EncodedStep> steps;
    const Table table = MakeTable({cases[0].row, cases[1].row, cases[2].row, cases[3].row, cases[4].row});
    std::array<std::uint32_t, kSequenceEntries> durations{};
    std::array<std::uint8_t, kSequenceEntries> states{};
    EncodeSequence(table, durations, states,
                   [&steps](int, const EncodedStep &step) { steps.push_back(step); });
    // Has to stop the test on a mismatch, because the loop below uses the step index on the five
    // cases as well.
    ASSERT_EQ(steps.size(), 5u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(steps[i].exact, cases[i].exact);
        EXPECT_EQ(steps[i].wrapped, cases[i].wrapped);
        EXPECT_EQ(steps[i].duration, cases[i].sent);
        EXPECT_EQ(durations[i], cases[i].sent);
    }
}

TEST(EncodeSequence, ABadCellStopsAfterStoringItsStateAndTheStepsBefore)
{
    // Within a step the cells are read ms, sec, min, h: the bad sec cell is
    // reported although the h cell is bad too.
    const Table table = MakeTable({
        {"t1", "On", "0", "0", "2", "0"},
        {"t2", "On", "x", "0", "", "0"},
        {"t3", "On", "0", "0", "3", "0"},
    });
    // This first run passes no callback and checks only the exception; the second one, through
    // Encode, checks what was stored and listed.
    try {
        std::array<std::uint32_t, kSequenceEntries> durations{};
        std::array<std::uint8_t, kSequenceEntries> states{};
        EncodeSequence(table, durations, states, nullptr);
        FAIL() << "no error";
    } catch (const Error &error) {
        // The empty text in the message is the sec cell of t2. Had the h cell been read first, the
        // message would quote 'x'.
        EXPECT_EQ(error.message(), "'' is not a valid integer value");
    }
    const Upload upload = Encode(table);
    EXPECT_EQ(upload.listing, (std::vector<std::string>{"1\t2000", "<error>"}));
    EXPECT_EQ(upload.durations[0], 2000u);
    EXPECT_EQ(upload.states[1], 1) << "the failing step's state byte is stored";
    // The failing step has its state but no duration: the entry is 0 and no longer the 0xDEAD
    // filler. The state of t3, which was not reached, is likewise 0 and not 0xEE.
    EXPECT_EQ(upload.durations[1], 0u);
    EXPECT_EQ(upload.states[2], 0);
}

TEST(EncodeSequence, StepsPastTheArraysAreListedButNotStored)
{
    // Step k lasts 100 + k ms, so each value names its step and none is low enough to be raised.
    std::vector<TableRow> steps;
    for (int k = 1; k <= 70; ++k)
        steps.push_back({"t" + std::to_string(k), "On", "0", "0", "0", std::to_string(100 + k)});
    const Upload upload = Encode(MakeTable(steps));
    EXPECT_EQ(upload.listing.size(), 70u);
    EXPECT_EQ(upload.listing.back(), "1\t170");
    // Index 63 holds step 64, hence 100 + 64. The listing goes on to step 70 with 170.
    EXPECT_EQ(upload.durations[63], 164u);
}

TEST(Durations, FloorsOfTheTwoWindows)
{
    // Both floors raise 1 to 99 to 100 and leave larger values alone. They differ at 0, which
    // becomes 100 for a timer but stays 0 for a step.
    struct Case {
        std::uint32_t value, timer, step;
    };
    const Case cases[] = {
        {0, 100, 0},     {1, 100, 100},   {99, 100, 100},
        {100, 100, 100}, {101, 101, 101}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FloorTimerDuration(c.value), c.timer);
        EXPECT_EQ(FloorStepDuration(c.value), c.step);
    }
    // Composing applies no floor: 1000 - 950 stays 50. A negative sum wraps, so -1 becomes 2^32 -
    // 1.
    EXPECT_EQ(ComposeDuration(0, 0, 1, -950), 50u);
    EXPECT_EQ(ComposeDuration(0, 0, 0, -1), 0xFFFFFFFFu);
}

TEST(FlashListing, EighteenLinesOfUnsignedBytesEachEndingInATab)
{
    // Byte i holds 255 - i, so a printed value tells which byte it came from: 191 is byte 64. The
    // values expected below are all 128 or more, so bytes printed as signed numbers would show up
    // as negative.
    std::array<std::uint8_t, kFlashBytes> image{};
    for (std::size_t i = 0; i < kFlashBytes; ++i)
        image[i] = static_cast<std::uint8_t>(255 - i);
    const std::vector<std::string> lines = FlashListing(image);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "Reading from FLASH: ");
    EXPECT_EQ(lines[1], "255\t254\t253\t252\t251\t250\t249\t248\t");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "191\t190\t189\t188\t187\t186\t185\t184\t");
    EXPECT_EQ(lines[17], "135\t134\t133\t132\t131\t130\t129\t128\t");
}

} // namespace
} // namespace ostrid::core
