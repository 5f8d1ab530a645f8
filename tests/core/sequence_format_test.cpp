// The core reader of the sequence file: a refused option line says which
// line it was, for the command-line tool's message; the message itself is
// the windows' own.
#include "CoreError.h"
#include "SequenceFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrid::core {
namespace {

TEST(ParseSequenceFile, ARefusedOptionLineCarriesItsNumber)
{
    struct Case {
        const char *name;
        std::string bytes;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"line 1", "yes\r\n0\r\n0\r\n2\r\n", 1, "'yes' is not a valid integer value"},
        {"line 2", "1\r\nx\r\n0\r\n2\r\n", 2, "'x' is not a valid integer value"},
        {"line 3 missing at the end", "1\r\n0\r\n", 3, "'' is not a valid integer value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseSequenceFile(c.bytes, "x.txt");
            ADD_FAILURE() << "accepted";
        } catch (const Error &error) {
            EXPECT_EQ(error.line(), c.line);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

// Lines that end in LF alone run together into the first number line that
// holds one: the refusal says so however short the file is, and from which
// line on; a number line without an LF keeps its conversion error.
TEST(ParseSequenceFile, LinesEndingInLfAloneAreSaidToWhateverTheLength)
{
    const std::string refused = "\"x.txt\" cannot be opened as a sequence: ";
    const std::string lfOnly = " end in LF only, where a sequence file ends each line with CR LF.";
    struct Case {
        const char *name;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"two lines", "1\n0\n", refused + "its lines" + lfOnly},
        {"a whole file of a few lines",
         "0\n0\n0\n3\nTiming\nRelay\nh\nmin\nsec\nms\nt1\nOn\n0\n0\n1\n0\n\n\n\n\n\n\n",
         refused + "its lines" + lfOnly},
        {"one LF, the file's end", "1\n", refused + "its lines" + lfOnly},
        {"from line 2 on", "1\r\n0\n0\n3\n", refused + "from line 2 on, its lines" + lfOnly},
        {"from the row count on", "1\r\n0\r\n0\r\n3\nTiming\n",
         refused + "from line 4 on, its lines" + lfOnly},
        {"no LF: the conversion error", "1\r\n0 0\r\n", "'0 0' is not a valid integer value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseSequenceFile(c.bytes, "x.txt");
            ADD_FAILURE() << "accepted";
        } catch (const Error &error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.line(), c.message.starts_with("\"") ? 0 : 2);
        }
    }
    // Cells may hold an LF: a file of CR LF lines whose cells do is read.
    const std::string cells = "0\r\n0\r\n0\r\n3\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\n"
                              "t\n1\r\nOn\r\n0\r\n0\r\n1\r\n0\r\n";
    EXPECT_EQ(ParseSequenceFile(cells, "x.txt").table.at(1).at(0), "t\n1");
}

TEST(ParseSequenceFile, OtherRefusalsAreAboutNoOneLine)
{
    try {
        ParseSequenceFile("0\r\n0\r\n0\r\n27\r\n", "x.txt");
        ADD_FAILURE() << "accepted";
    } catch (const Error &error) {
        EXPECT_EQ(error.line(), 0);
    }
}

} // namespace
} // namespace ostrid::core
