// The register-log format: parsing, its errors, and writing it back.
#include <gtest/gtest.h>

#include <sstream>

#include "frontend/sound/opl_log.h"

namespace {

using frontend::OplLogEntry;

// Every call reads from a new stream, so line numbers in messages start at 1, and the fixed name
// "test.log" is the prefix the expected errors carry.
std::vector<OplLogEntry> parse(const std::string& text) {
    std::istringstream in(text);
    return frontend::parseOplLog(in, "test.log");
}

TEST(OplLog, ParsesLinesAndWritesThemBack) {
    // One input gathers the accepted variations: lower-case hex, a CR before the line end, a blank
    // line, leading and repeated spaces, a tab, trailing spaces, and sample 4294967296 (2^32),
    // which needs a 64-bit field.
    auto entries = parse("0 01 20\n0 b0 31\r\n\n  12   A0\t41  \n4294967296 FF 00\n");
    const std::vector<OplLogEntry> expected = {{0, 0x01, 0x20},
                                               {0, 0xB0, 0x31},
                                               {12, 0xA0, 0x41},
                                               {4294967296ull, 0xFF, 0x00}};
    EXPECT_EQ(entries, expected);
    std::ostringstream out;
    frontend::writeOplLog(out, entries);
    // The writer has one form: upper-case hex, single spaces, no blank lines. The text thus
    // differs from the input, and parsing it again must give the same entries.
    EXPECT_EQ(out.str(), "0 01 20\n0 B0 31\n12 A0 41\n4294967296 FF 00\n");
    EXPECT_EQ(parse(out.str()), expected);
    EXPECT_TRUE(parse("").empty());
}

TEST(OplLog, ErrorsNameTheLineAndTheProblem) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"0 01 20\n5 A0\n", "test.log:2: expected three fields, SAMPLE REG VALUE, but found 2"},
        {"1 02 03 04\n", "test.log:1: expected three fields, SAMPLE REG VALUE, but found 4"},
        {"x1 01 20\n", "test.log:1: the sample \"x1\" is not a decimal number"},
        {"-1 01 20\n", "test.log:1: the sample \"-1\" is not a decimal number"},
        {"99999999999999999999 01 20\n", "test.log:1: the sample \"99999999999999999999\" is too large"},
        {"1 1 20\n", "test.log:1: the register \"1\" is not exactly two hex digits"},
        {"1 0x1 20\n", "test.log:1: the register \"0x1\" is not exactly two hex digits"},
        {"1 01 G0\n", "test.log:1: the value \"G0\" is not exactly two hex digits"},
        {"1 01 200\n", "test.log:1: the value \"200\" is not exactly two hex digits"},
        {"10 01 20\n\n9 01 20\n",
         "test.log:3: sample 9 comes before the previous write's sample 10 (samples must not go backwards)"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.text);
            // Reached when parse returns normally; without it, a bad text that was accepted would
            // pass unnoticed.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const frontend::OplLogError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
