// Remix files: what a good one gives, and the one line each fault gives,
// at its line and column of the remix file.
#include "remix/remix_file.h"

#include <gtest/gtest.h>

#include "remix/remix_caps.h"
#include "tests/remix/remix_test_support.h"
#include "tracker/score_compiler.h"

namespace {

using remixtest::kTinyScore;
using remixtest::remixText;

// Adds no separator, so the caller's text carries its own line end: repeated("|a\n", 3) gives
// three whole message lines, and zero times gives an empty string.
std::string repeated(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// Forty-five tracks of 64 different rows each: a module over the cap from a
// file within its own.
std::string largeScore() {
    // Twelve names, so n below splits into a note, n % 12, and an octave, 1 + n / 12.
    static const char* const kNotes[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    std::string score = "instrument raw\n  bytes C1 08 F4 F4 03 C1 08 F4 F5 01 01\n";
    const int tracks = 45;
    for (int t = 0; t < tracks; ++t) {
        score += "track t" + std::to_string(t) + "\n  00-63";
        for (int row = 0; row < 64; ++row) {
            // n runs from 0 to 71, which keeps octaves within 1 to 6. For t = 1, row = 2 it is 14
            // + 5 + 2 = 21: note 9, octave 2, so the cell reads "A-2 vol 3".
            const int n = (row * 7 + t * 5 + row * t) % 72;
            // The volume takes each value from 0 to 63 once in a track, so no two of its rows are
            // alike even where the notes repeat.
            score += std::string(row ? " |" : "") + " " + kNotes[n % 12] + std::to_string(1 + n / 12) + " vol " +
                     std::to_string((row + t) % 64);
        }
        score += "\n";
    }
    // Nine tracks to a pattern, one for each voice: 45 tracks fill five patterns, the last being
    // t36 to t44. The count of tracks must stay a multiple of 9, or the rest would be in no
    // pattern.
    for (int p = 0; p < tracks / 9; ++p) {
        score += "pattern p" + std::to_string(p);
        for (int c = 0; c < 9; ++c) score += " t" + std::to_string(p * 9 + c);
        score += "\norder p" + std::to_string(p) + "\n";
    }
    return score;
}

// The title's and message's literals are split after a hex escape where a digit follows, since C++
// would otherwise read "\xA35" as one escape.
TEST(RemixFile, GivesTheTitleMessageAndSongInTheFontsCodes) {
    // A byte-order mark, CR LF line ends, blank lines between the parts,
    // blanks at a line's end (pauses) and a word of 20 characters.
    const std::string file =
        "\xEF\xBB\xBF"
        "flame-intro remix 1\r\n\r\ntitle  Caf\xC3\xA9 \xC2\xA3"
        "5 \r\n"
        "message\r\n| hi \xC2\xB7  \r\n|abcdefghijklmnopqrst\r\n\r\nsong\r\n" +
        kTinyScore;
    const remix::ParsedRemix parsed = remix::parseRemix(file);
    ASSERT_FALSE(parsed.error) << remix::describeRemixError(*parsed.error, "t.remix");
    // The extra blank after "title" and the one at the line's end are gone, and each two-byte
    // UTF-8 character has become one code page 437 byte.
    EXPECT_EQ(parsed.remix.title,
              "Caf\x82 \x9C"
              "5");
    // Each line's text after its |, joined with one space, one after the last.
    EXPECT_EQ(parsed.remix.message, " hi \xFA   abcdefghijklmnopqrst ");
    // The same score compiled by itself is the yardstick: neither the parts before the song nor
    // their CR LF ends may change a byte of the module.
    const tracker::CompiledScore song = tracker::compileScore(kTinyScore);
    ASSERT_FALSE(song.fault);
    EXPECT_EQ(parsed.remix.module, song.module);
}

// Each message reaches one cap and stays well under the other: the first has 199 * 20 + 18 + 1 =
// 3999 bytes but only 200 spaces, the second 999 spaces in 1998 bytes.
TEST(RemixFile, TakesAMessageAtItsCaps) {
    // 3 999 bytes: 199 lines of a 19-character word and its space, and a last
    // word of 18.
    const std::string longest = repeated("|" + std::string(19, 'x') + "\n", 199) + "|" + std::string(18, 'y') + "\n";
    // 999 spaces: as many one-letter lines.
    const std::string spaced = repeated("|a\n", 999);
    for (const std::string& message : {longest, spaced}) {
        const remix::ParsedRemix parsed = remix::parseRemix(remixText("Cinder", message));
        ASSERT_FALSE(parsed.error) << remix::describeRemixError(*parsed.error, "t.remix");
    }
    // The size counts the space after the last word too; without it this would be 3998.
    EXPECT_EQ(remix::parseRemix(remixText("Cinder", longest)).remix.message.size(), remix::kMessageMaxBytes);
}

TEST(RemixFile, EachFaultGivesOneLineAtItsPlace) {
    const std::string title41(41, 'A');
    const std::string scoreWithKeyword = "song \"tiny\"\ncolour 5\n" + kTinyScore;
    const std::string scoreWithBadNote = "track a\n  00  H-4\n" + kTinyScore;
    struct Case {
        std::string file;
        const char* says;
    } cases[] = {
        {"flame intro remix 1\n", "t.remix:1:1: a remix file starts with the line \"flame-intro remix 1\""},
        {"flame-intro remix 2\ntitle x\n",
         "t.remix:1:19: this remix is of version 2 of the format, newer than this program reads (version 1)"},
        {"flame-intro remix 1\nmessage\n", "t.remix:2:1: the title comes here: a line \"title TEXT\""},
        {remixText("", "|hi\n"), "t.remix:2:1: the title is empty: it follows \"title\" on its line"},
        {remixText(title41, "|hi\n"), "t.remix:2:47: the title has 41 characters; a title may have at most 40"},
        {remixText("Ci\xE2\x82\xAC"
                   "nder",
                   "|hi\n"),
         "t.remix:2:9: the character \"\xE2\x82\xAC\" (U+20AC) is not in the font (code page 437)"},
        {remixText("Cinder", "|hi \xF0\x9F\x98\x80 there\n"),
         "t.remix:4:5: the character \"\xF0\x9F\x98\x80\" (U+1F600) is not in the font (code page 437)"},
        {remixText("Cinder",
                   "|a\xC2\xA0"
                   "b\n"),
         "t.remix:4:3: the character U+00A0 (an invisible character) is not in the font (code page 437)"},
        {remixText("Cinder", "|a\tb\n"),
         "t.remix:4:3: the character U+0009 (a tab) is not in the font (code page 437)"},
        {remixText("Cinder",
                   "|a\x01"
                   "b\n"),
         "t.remix:4:3: the character U+0001 (a control character) is not in the font (code page 437)"},
        {remixText("Cinder", "|ok \xFF\n"), "t.remix:4:5: these bytes are not UTF-8 text"},
        {remixText("Cinder", "|one abcdefghijklmnopqrstu two\n"),
         "t.remix:4:6: the word \"abcdefghijklmnopqrst...\" has 21 characters; a word may have at most 20, which fill "
         "the screen's width"},
        {remixText("Cinder", repeated("|" + std::string(19, 'x') + "\n", 200)),
         "t.remix:203:21: the message is 4000 bytes with its spaces; a message may be at most 3999"},
        {remixText("Cinder", repeated("|a\n", 1000)),
         "t.remix:1003:3: the message has 1000 spaces with the one after each line; a message may have at most 999 "
         "(each ends a beat's word)"},
        {remixText("Cinder", "|hi\n", scoreWithKeyword), "t.remix:7:1: unknown keyword \"colour\""},
        {remixText("Cinder", "|hi\n", scoreWithBadNote),
         "t.remix:7:7: \"H-4\" is no note, effect or instrument defined above"},
        {remixText("Cinder", "|hi\n", "track a\n  00 C-4\npattern p a - - - - - - - -\n"),
         "t.remix:5: the song: the score has no order line"},
        {remixText("Cinder", "|hi\n", largeScore()), ""},  // filled in below: the size is the compiler's
        {"flame-intro remix 1\ntitle Cinder\nmessage\n|hi\n",
         "t.remix:5: the remix ends without its song (the line \"song\", then the score)"},
        {remixText("Cinder", "|hi\n") + "# " + std::string(remix::kFileMaxBytes, '#') + "\n", ""},
    };
    // Compiling the large score alone shows that it has no fault but its size, and gives the
    // number the message must quote.
    const tracker::CompiledScore large = tracker::compileScore(largeScore());
    ASSERT_FALSE(large.fault) << tracker::describeScoreFault(*large.fault, "large");
    ASSERT_GT(large.module.size(), remix::kModuleMaxBytes);
    // The caps are written out in both expected texts, so a change to kModuleMaxBytes or
    // kFileMaxBytes has to be made here as well.
    const std::string largeSays = "t.remix:5: the song compiles to " + std::to_string(large.module.size()) +
                                  " bytes; a song may be at most 7680, what the DOS program has room for";
    const std::string hugeSays = "t.remix: the remix is " + std::to_string(cases[std::size(cases) - 1].file.size()) +
                                 " bytes; a remix file may be at most 65536 (64 KiB)";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The two cases with computed texts are found by their distance from the end, so a new
        // case belongs before the large score's; one added after it would shift them.
        const std::string says = i == std::size(cases) - 3   ? largeSays
                                 : i == std::size(cases) - 1 ? hugeSays
                                                             : c.says;
        const remix::ParsedRemix parsed = remix::parseRemix(c.file);
        // Stops the whole test if a file is accepted, because the next line reads the error.
        ASSERT_TRUE(parsed.error) << "taken: " << says;
        EXPECT_EQ(remix::describeRemixError(*parsed.error, "t.remix"), says);
        // A fault late in the file, such as a bad note in the song, must also leave nothing of the
        // title and message that came before it.
        EXPECT_TRUE(parsed.remix.title.empty() && parsed.remix.message.empty() && parsed.remix.module.empty());
    }
}

}  // namespace
