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
        {"LF-only lines run on as line 1", "1\n0\n", 1, "'1\n0\n' is not a valid integer value"},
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
