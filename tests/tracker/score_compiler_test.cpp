// The score compiler: what the text becomes in the module, and how faults
// in the text are reported.
#include "tracker/score_compiler.h"
#include "tests/music/music_test_support.h"
#include "tracker/module_cpp_source.h"

namespace musictest {
namespace {

using tracker::compileScore;

const char* const kHeader = R"(
song "tiny"
author "us"
instrument piano
  modulator mult=1 level=16 attack=15 decay=4 sustain=6 release=5 tremolo vibrato sustained ksr ksl=2 wave=3
  carrier   mult=2 level=0 attack=14 decay=3 sustain=5 release=7 wave=1
  feedback 6
  connection additive
instrument raw
  bytes C1 08 F4 F4 03 C1 08 F4 F5 01 01
)";

// The module of a score that compiles; a fault fails the test.
std::vector<uint8_t> compiled(const std::string& score) {
    const tracker::CompiledScore result = compileScore(score);
    // The streamed text is evaluated only when the expectation fails, so the fault is dereferenced
    // only when there is one.
    EXPECT_FALSE(result.fault) << tracker::describeScoreFault(*result.fault, "t.score");
    return result.module;
}

std::vector<uint8_t> compile(const std::string& body) { return compiled(std::string(kHeader) + body); }

// The message amdtool gives for the score's first fault; "" when it compiles.
std::string faultOf(const std::string& score) {
    const tracker::CompiledScore result = compileScore(score);
    if (!result.fault) return "";
    // A fault must come without a module, so that no caller can take a half-built one for a
    // result.
    EXPECT_TRUE(result.module.empty());
    return tracker::describeScoreFault(*result.fault, "t.score");
}

// The items of the module's track `number` (which must exist).
std::vector<uint8_t> trackItems(const std::vector<uint8_t>& m, uint16_t number) {
    PlayerState state{};
    const AmdModule module{m.data(), uint16_t(m.size())};
    // Fills state.trackStart, which holds for each track number the offset of its first item in
    // the module.
    buildTrackIndex(module, state);
    size_t at = state.trackStart[number];
    std::vector<uint8_t> items;
    int rows = 0;
    // A track carries no length of its own; it ends when its items add up to 64 rows.
    while (rows < 64) {
        // at() throws if a faulty track runs past the end of the module, where plain indexing
        // would read on.
        const uint8_t b = m.at(at);
        // Bit 7 of an item's first byte tells the two kinds apart: set, it is a one-byte run of
        // empty rows with the count in the low seven bits (0x82 is two rows); clear, it is a
        // three-byte event for one row.
        const size_t n = b & 0x80 ? 1 : 3;
        rows += b & 0x80 ? (b & 0x7F) : 1;
        items.insert(items.end(), m.begin() + at, m.begin() + at + n);
        at += n;
    }
    return items;
}

TEST(ScoreCompiler, HeaderInstrumentsAndOrder) {
    const auto m = compile(R"(
track a
  00 C-4 piano
pattern one a - - - - - - - -
pattern two - - - - - - - - a
order one two one
)");
    // Reading the field as a C string also checks that a zero byte follows the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data())), "tiny");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 0x18)), "us");
    const std::vector<uint8_t> piano(m.begin() + 0x47, m.begin() + 0x47 + 11);
    // Modulator: four flags 0xF0 + mult 1 = 0xF1; ksl 2 << 6 | level 16 = 0x90; attack 15 and
    // decay 4 = 0xF4; sustain 6 and release 5 = 0x65; wave 3. The carrier's five bytes follow in
    // the same layout, and the last byte is feedback 6 << 1 | additive 1 = 0x0D.
    EXPECT_EQ(piano, (std::vector<uint8_t>{0xF1, 0x90, 0xF4, 0x65, 0x03, 0x02, 0x00, 0xE3, 0x57, 0x01, 0x0D}));
    // The next instrument record starts 34 bytes on; this is the first value of raw's bytes line.
    EXPECT_EQ(m[0x47 + 34], 0xC1);
    EXPECT_EQ(m[kSongLengthOffset], 3);
    // Holds the highest pattern number, not the count: two patterns give 1.
    EXPECT_EQ(m[kHighestPatternOffset], 1);
    // Three played positions, then the 0xFF end mark and zeros.
    EXPECT_EQ((std::vector<uint8_t>(m.begin() + kOrderListOffset, m.begin() + kOrderListOffset + 5)),
              (std::vector<uint8_t>{0, 1, 0, 0xFF, 0}));
    EXPECT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), m.begin() + kSignatureOffset));
    EXPECT_EQ(m[kVersionOffset], 0x11);
    // Track "a" is number 0 (first used), the silent track number 1.
    const AmdModule module{m.data(), uint16_t(m.size())};
    EXPECT_EQ(patternTrack(module, 0, 0), 0);
    EXPECT_EQ(patternTrack(module, 0, 1), 1);
    EXPECT_EQ(patternTrack(module, 1, 8), 0);
    // Two tracks: "a" and the silent one, which is stored once although sixteen channels name it.
    EXPECT_EQ(moduleWord(module, trackCountOffset(module)), 2);
    // One run covering the whole track: 0x80 | 64.
    EXPECT_EQ(trackItems(m, 1), (std::vector<uint8_t>{0xC0}));
}

TEST(ScoreCompiler, CellsBecomeEventsAndGapsEmptyRuns) {
    // Rows 06-13/2 are 6, 8, 10 and 12. Three cells are given for these four rows, so the cells
    // start over and row 12 gets the first one again.
    const auto m = compile(R"(
track a
  00 C#4 piano vol 40
  03-05 up 2
  06-13/2 C-1 raw | E-1 | G-1
  20 --- raw cmd 12 127
  21 B-7 timer 0
  22 ext 123
  23 fadeout 4
pattern one a - - - - - - - -
order one
)");
    // An event is the parameter, then instrument low bits << 4 | command, then note << 4 | octave
    // << 1 | instrument bit 4. C#4 with piano and vol 40 gives 0x28, 0x14, 0x28. The same value
    // can mean different things by position: 0x82 is a run of two rows at the start of an item,
    // but note 8 in octave 1 as the third byte of an event.
    const std::vector<uint8_t> expected = {
        0x28,      0x14, 0x28,  // parameter 40, command 4 + instrument 1, note 2 octave 4
        0x82,                   // rows 1-2
        0x02,      0x01, 0x00, 0x02, 0x01, 0x00,
        0x02,      0x01, 0x00, 0x00, 0x20, 0x12,  // row 6: C-1 raw (instrument 2)
        0x81,      0x00, 0x00, 0x52,              // row 8: E-1
        0x81,      0x00, 0x00, 0x82,              // row 10: G-1
        0x81,      0x00, 0x20, 0x12,              // row 12: C-1 raw again
        0x87,                                     // rows 13-19
        0x7F,      0x2C, 0x00,                    // row 20
        0x00,      0x07, 0xCE,                    // row 21: B-7, command 7 parameter 0
        0x7B,      0x09, 0x00,                    // row 22
        0x22,      0x09, 0x00,                    // row 23: 9 with 34
        0x80 | 40,
    };
    EXPECT_EQ(trackItems(m, 0), expected);
}

TEST(ScoreCompiler, IdenticalTracksShareOneNumber) {
    const auto m = compile(R"(
track a
  00 C-4 piano
track b
  00 C-4 piano
track c
  01 C-4 piano
pattern one a b c - - - - - a
order one
)");
    const AmdModule module{m.data(), uint16_t(m.size())};
    // Sharing goes by the packed bytes, not by name: a and b hold the same cell in the same row,
    // while c has it one row later.
    EXPECT_EQ(patternTrack(module, 0, 1), patternTrack(module, 0, 0));
    EXPECT_NE(patternTrack(module, 0, 2), patternTrack(module, 0, 0));
    // Three tracks are stored: the one shared by a and b, then c, then the silent one.
    EXPECT_EQ(moduleWord(module, trackCountOffset(module)), 3);
}

TEST(ScoreCompiler, FaultsNameTheLineAndTheWord) {
    // Columns count from 1 and include the indent. They can point inside a word: in "  00,08-70/2"
    // the faulty 70 begins at column 9, although its word begins at column 3.
    struct Case {
        const char* body;
        const char* says;
        int column;  // of the word at fault in its line; 0: the line or the score as a whole
    } cases[] = {
        {"colour 5\n", "t.score:11: unknown keyword", 1},
        {"track a\n  64 C-4\n", "t.score:12: row 64 is out of range", 3},
        {"track a\n  00,08-70/2 C-4\n", "t.score:12: row 70 is out of range", 9},
        {"track a\n  00-10/x C-4\n", "row step: \"x\" is not a number", 9},
        {"track a\n  00 H-4\n", "t.score:12: \"H-4\" is no note", 6},
        {"track a\n  00 C-8\n", "is no note", 6},
        {"track a\n  00 vol 64\n", "vol 64 is out of range 0..63", 10},
        {"track a\n  00 speed 32\n", "speed 32 is out of range 1..31", 12},
        {"track a\n  00 timer 20\n", "timer rate is 0 (slowest) or 32..127", 12},
        {"track a\n  00 C-4 organ\n", "\"organ\" is no note, effect or instrument", 10},
        {"track a\n  00 C-4 D-4\n", "two notes in one cell", 10},
        {"track a\n  00 C-4 |\n", "an empty cell", 10},
        {"track a\n  00 C-4\n  00 D-4\n", "row 0 of track \"a\" given twice", 3},
        {"track a\n  00-03 C-4 | D-4 | E-4 | F-4 | G-4\n", "more cells than rows", 3},
        {"  00 C-4\n", "a row line outside a track block", 3},
        {"track a\n  00 C-4\npattern p a - -\n", "nine track names", 1},
        {"track a\n  00 C-4\npattern p a - - - - - - - x\norder p\n", "track \"x\", which is not defined", 27},
        {"track a\n  00 C-4\npattern p a - - - - - - - -\norder p q\n", "pattern \"q\", which is not defined", 9},
        {"song \"open\n", "no closing quote", 6},
        {"track a\n  00 C-4\npattern p a - - - - - - - -\n", "t.score: the score has no order line", 0},
        {"track a\nfeedback 3\n", "outside an instrument block", 1},
        {"instrument i\n  carrier mult=1 level=x\n", "level: \"x\" is not a number", 24},
    };
    for (const auto& c : cases) {
        const tracker::CompiledScore result = compileScore(std::string(kHeader) + c.body);
        // Stops the test here, since the next line dereferences the fault.
        ASSERT_TRUE(result.fault) << "accepted: " << c.body;
        const std::string said = tracker::describeScoreFault(*result.fault, "t.score");
        EXPECT_NE(said.find(c.says), std::string::npos) << c.body << "\n  said: " << said;
        EXPECT_EQ(result.fault->column, c.column) << c.body << "\n  said: " << said;
        EXPECT_TRUE(result.module.empty());
    }
}

TEST(ScoreCompiler, AByteOrderMarkAtTheStartIsSkipped) {
    const std::string score = std::string(kHeader) +
                              "track a\n  00 C-4 piano\npattern p a - - - - - - - -\norder p\n";
    // The mark must change nothing: both scores have to give the same bytes.
    EXPECT_EQ(compiled("\xEF\xBB\xBF" + score), compiled(score));
    // Anywhere else it is text like any other, and named.
    EXPECT_NE(faultOf(score + "\xEF\xBB\xBFsong \"x\"\n").find("unknown keyword"), std::string::npos);
}

TEST(ScoreCompiler, CppSourceDefinesTheEmbeddedSong) {
    // These three bytes are no playable module; the source writer prints what it is given without
    // validating it.
    const std::vector<uint8_t> bytes = {1, 2, 0xAB};
    const std::string source = tracker::moduleAsCppSource(bytes, "x.score");
    EXPECT_NE(source.find("#include \"music/embedded_song.h\""), std::string::npos);
    EXPECT_NE(source.find("0x01, 0x02, 0xAB,"), std::string::npos);
    // The size must be written out as the number of bytes passed in.
    EXPECT_NE(source.find("const AmdModule kEmbeddedSong = {kSongBytes, 3};"), std::string::npos);
}

}  // namespace
}  // namespace musictest
