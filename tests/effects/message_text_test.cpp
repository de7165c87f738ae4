#include "effects/message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "effects/effects_state.h"
#include "tests/effects/visuals_machine.h"

namespace {

// The effects' tables where the shell would put them.
class MessageMachine : public VisualsMachine {
protected:
    MessageMachine() {
        resetEffectsState();
        effects.tablesSegment = kTablesSegment;
    }

    EffectsTables& tables() { return tablesAt<EffectsTables>(kTablesSegment); }

    std::string lineText(int16_t k) {
        const MessageText& m = tables().messageText;
        return std::string(reinterpret_cast<const char*>(m.text) + m.lineStart[k],
                           static_cast<size_t>(m.lineEnd[k] - m.lineStart[k]));
    }

    std::string joinedText() { return reinterpret_cast<const char*>(tables().messageText.text); }
};

using MessageTables = MessageMachine;

TEST_F(MessageTables, StoredMessageHasTheIntendedShape) {
    buildMessageLines();
    const std::string text = joinedText();
    std::string joined;
    for (int s = 0; s < kMessageStringCount; ++s) joined += kMessageStrings[s];
    ASSERT_EQ(text, joined);

    const int16_t lines = static_cast<int16_t>(effects.messageLines.lastLine + 1);
    EXPECT_EQ(lines, std::count(text.begin(), text.end(), ' '));
    EXPECT_EQ(effects.messageLines.currentLine, 0);
    // The lines and their spaces give back the whole text: nothing after the
    // last space is left over.
    std::string rebuilt;
    int empty = 0;
    size_t longest = 0;
    for (int16_t k = 0; k < lines; ++k) {
        rebuilt += lineText(k) + " ";
        if (lineText(k).empty()) ++empty;
        longest = std::max(longest, lineText(k).size());
    }
    EXPECT_EQ(rebuilt, text);
    EXPECT_TRUE(lineText(0).empty()) << "the first beat must show nothing";
    EXPECT_LE(longest, 20u) << "a line wider than the screen is cut off";
    EXPECT_GT(empty, lines / 4) << "pauses between phrases";
    EXPECT_LT(text.size(), size_t{kMessageTextBytes});
    for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c <= 0xFE) << int(c);
    const auto dots = std::count(text.begin(), text.end(), '\xFA');
    EXPECT_GE(dots, 2);
    EXPECT_LE(dots, 8);
    // Runs of spaces are pauses of one to seven beats.
    EXPECT_EQ(text.find(std::string(9, ' ')), std::string::npos);
    std::cout << "message: " << lines << " lines, " << empty << " empty, longest " << longest << ", "
              << text.size() + 1 << " bytes\n";
}

TEST_F(MessageTables, TextBeyondTheTablesIsCutNotOverrun) {
    // More characters than `text` holds, and more spaces than the tables;
    // the font and whatever lies past the message stay untouched.
    std::memset(tables().fontGlyphs.glyph, 0x5A, sizeof tables().fontGlyphs.glyph);
    uint8_t* past = reinterpret_cast<uint8_t*>(&tables() + 1);
    std::memset(past, 0x5A, 64);
    const std::string spaces(3000, ' ');
    const std::string words(3000, 'w');
    const char* const strings[] = {spaces.c_str(), words.c_str()};
    buildMessageLinesFrom(strings, 2);
    const MessageText& m = tables().messageText;
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(m.text)), size_t{kMessageTextBytes - 1});
    EXPECT_EQ(effects.messageLines.lastLine, kMessageLineCapacity - 2);
    EXPECT_EQ(m.lineStart[kMessageLineCapacity - 1], kMessageLineCapacity - 1);
    EXPECT_TRUE(std::all_of(past, past + 64, [](uint8_t b) { return b == 0x5A; }));
    const uint8_t* font = &tables().fontGlyphs.glyph[0][0];
    EXPECT_TRUE(std::all_of(font, font + sizeof(FontGlyphs), [](uint8_t b) { return b == 0x5A; }));
}

// Glyphs in the tests: 'x' all ink, 'l' ink in its left half, 'r' in its right
// half, 0xFA the BIOS's centred 2x2 dot; ink bytes of assorted non-zero values.
class BeatText : public MessageMachine {
protected:
    BeatText() {
        FontGlyphs& font = tables().fontGlyphs;
        for (int i = 0; i < 64; ++i) {
            font.glyph['x'][i] = static_cast<uint8_t>(1 + (i * 37) % 255);
            font.glyph['l'][i] = (i % 8) < 4 ? 0x0F : 0;
            font.glyph['r'][i] = (i % 8) >= 4 ? 0x80 : 0;
        }
        for (int r = 3; r <= 4; ++r) {
            for (int c = 3; c <= 4; ++c) font.glyph[0xFA][8 * r + c] = 0xFF;
        }
    }

    void build(std::vector<std::string> strings) {
        // The strings move into the member before their pointers are taken: moving a short string
        // can change its address, and the pointers must stay valid during the build.
        strings_ = std::move(strings);
        std::vector<const char*> pointers;
        for (const std::string& s : strings_) pointers.push_back(s.c_str());
        buildMessageLinesFrom(pointers.data(), static_cast<int16_t>(pointers.size()));
    }

    // Runs one frame on a cleared buffer. With onBeat at 1 it also moves on to the next line, so a
    // test that needs a line twice has to go round the text.
    std::vector<Cell> beat() {
        std::fill(work(), work() + kWorkBufferBytes, 0);
        drawBeatText(onBeat);
        return litCells();
    }

    // The set of columns that hold ink, all of them over rows 180..195.
    std::set<int> inkColumns(const std::vector<Cell>& cells) {
        std::set<int> columns;
        for (const Cell& c : cells) {
            EXPECT_TRUE(c.y >= 180 && c.y <= 195) << c;
            EXPECT_EQ(c.value, 49) << c;
            columns.insert(c.x);
        }
        // A column counts as soon as one of its cells is lit; whether it is filled from top to
        // bottom has to be checked separately.
        return columns;
    }

    // Both ends are included: range(152, 167) holds 16 columns.
    static std::set<int> range(int first, int last) {
        std::set<int> columns;
        for (int x = first; x <= last; ++x) columns.insert(x);
        return columns;
    }

    // The beat clock's flag as the frame loop hands it over.
    int16_t onBeat = 1;
    std::vector<std::string> strings_;
};

TEST_F(BeatText, LinesCoverTheirCentredColumns) {
    struct Case {
        const char* name;
        std::string line;
        std::set<int> columns;
    };
    // A line of n characters starts at column 160 - 8n: one at 152, twenty at 0, twenty-one at -8.
    // In the last case the ink of 'l' lies in columns -8 to -1 and that of 'r' in 320 to 327, so
    // if lost pixels wrapped round they would light columns at the opposite edge.
    const Case cases[] = {
        {"one character", "x", range(152, 167)},
        {"twenty characters", std::string(20, 'x'), range(0, 319)},
        // Centred at -8: 8 columns are lost at each side, the half-glyphs there.
        {"twenty-one characters", "l" + std::string(19, 'x') + "r", range(8, 311)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build({c.line + " "});
        const std::vector<Cell> cells = beat();
        EXPECT_EQ(inkColumns(cells), c.columns);
        // Together with the column set this proves solid ink: 16 rows in every column.
        EXPECT_EQ(cells.size(), c.columns.size() * 16);
    }
}

TEST_F(BeatText, CentredDotIsDrawnFromItsOwnGlyph) {
    build({"\xFA "});
    // The glyph is drawn at double size from column 152 and row 180. Its rows and columns 3 and 4
    // therefore cover 158 to 161 across and 186 to 189 down.
    EXPECT_EQ(beat(), (std::vector<Cell>{{158, 186, 49},
                                         {159, 186, 49},
                                         {160, 186, 49},
                                         {161, 186, 49},
                                         {158, 187, 49},
                                         {159, 187, 49},
                                         {160, 187, 49},
                                         {161, 187, 49},
                                         {158, 188, 49},
                                         {159, 188, 49},
                                         {160, 188, 49},
                                         {161, 188, 49},
                                         {158, 189, 49},
                                         {159, 189, 49},
                                         {160, 189, 49},
                                         {161, 189, 49}}));
}

TEST_F(BeatText, OnlyBeatFramesDrawAndAdvance) {
    build({" x x"});
    onBeat = 0;
    EXPECT_TRUE(beat().empty());
    EXPECT_EQ(effects.messageLines.currentLine, 0);
    onBeat = 2;  // only exactly 1 is a beat
    EXPECT_TRUE(beat().empty());
    EXPECT_EQ(effects.messageLines.currentLine, 0);

    onBeat = 1;
    EXPECT_TRUE(beat().empty()) << "line 0 is empty";
    EXPECT_EQ(effects.messageLines.currentLine, 1) << "an empty line is still a beat";
    EXPECT_EQ(inkColumns(beat()), range(152, 167));
    // lastLine is 1: the trailing "x" belongs to no line, and line 0 follows.
    EXPECT_EQ(effects.messageLines.lastLine, 1);
    EXPECT_EQ(effects.messageLines.currentLine, 0);
    EXPECT_TRUE(beat().empty());
    EXPECT_EQ(inkColumns(beat()), range(152, 167));
}

TEST_F(BeatText, TextWithoutSpaceShowsNothing) {
    build({"xxxx", "xx"});
    EXPECT_EQ(effects.messageLines.lastLine, -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(beat().empty());
        EXPECT_EQ(effects.messageLines.currentLine, 0);
    }
}

TEST_F(BeatText, WordAfterTheLastSpaceIsNeverDrawn) {
    build({"x", "x ", "xxx"});  // joined "xx xxx": one line of two characters
    EXPECT_EQ(effects.messageLines.lastLine, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(inkColumns(beat()), range(144, 175));
}

TEST_F(BeatText, CodeWithoutGlyphDrawsNothing) {
    build({"\xFFx\xFF "});
    // Three cells centred: the middle one only.
    EXPECT_EQ(inkColumns(beat()), range(152, 167));
}

}  // namespace
