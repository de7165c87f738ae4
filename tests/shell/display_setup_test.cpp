// Font capture, palette and work buffer on the PC model.
#include "shell/display_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "effects/effects_state.h"
#include "machine/bios_font.h"
#include "machine/pc_machine.h"
#include "machine/vga_default_palette.h"
#include "platform/far_memory.h"
#include "render3d/render3d_state.h"

namespace {

// Checks the display start-up code against a simulated PC: it runs each function, then inspects
// the model's memory, DAC, port log and allocation list. The functions take no machine argument,
// so the constructor makes this one current before a test body calls them. Port logging is on
// because two tests judge the order of palette writes. The tables' segments live in the globals
// `effects` and `render3d`, which outlast each fixture, and the tables must be acquired before the
// font is captured into them.
struct DisplaySetup : ::testing::Test {
    DisplaySetup() : machine({.logPorts = true}) { machine.makeCurrent(); }
    machine::PcMachine machine;
};

TEST_F(DisplaySetup, FontCaptureReadsEveryPrintedCodeFromItsCell) {
    ASSERT_TRUE(acquireShowTables());
    // What a previous capture or DOS left there is cleared first.
    FontGlyphs& font = reinterpret_cast<EffectsTables*>(platform::farPointer(effects.tablesSegment, 0))->fontGlyphs;
    std::memset(&font, 0xAA, sizeof font);
    captureFont();
    // A wrong cell row or column would hand code c another code's glyph:
    // 0x41 comes from row 0 column 33, 0xFE from row 5 column 22.
    for (int c = 0x20; c <= 0xFE; ++c) {
        for (int r = 0; r < 8; ++r) {
            for (int x = 0; x < 8; ++x) {
                // A glyph holds one byte per pixel, 64 in all, while the BIOS font packs a row
                // into one byte with the leftmost pixel in bit 7. At x = 2 the mask is 0x20 and
                // the byte compared is 8 * r + 2.
                const bool ink = machine::kBiosFont8x8[c][r] & (0x80 >> x);
                ASSERT_EQ(font.glyph[c][8 * r + x] != 0, ink) << "code " << c << " row " << r;
            }
        }
    }
    // Codes below 0x20 are not captured, so zeros here show that the 0xAA filler was cleared.
    for (int c = 0; c < 0x20; ++c) {
        for (int b = 0; b < 64; ++b) ASSERT_EQ(font.glyph[c][b], 0) << c;
    }
    // The small centred dot.
    int ink = 0;
    for (int b = 0; b < 64; ++b) ink += font.glyph[0xFA][b] != 0;
    EXPECT_GT(ink, 0);
    EXPECT_EQ(font.glyph[0xFA][0], 0);
    // Mode 13h again: a cleared screen and the default palette.
    EXPECT_EQ(machine.videoMode(), 0x13);
    EXPECT_EQ(machine.modeSetCount(), 2);
    for (uint32_t i = 0; i < machine::kVgaBytes; ++i) ASSERT_EQ(machine.vgaMemory()[i], 0);
    EXPECT_EQ(machine.dac()[1], machine::kVgaDefaultPalette[1]);
}

TEST_F(DisplaySetup, FontCaptureBlanksEntries0To254AndLeaves255) {
    ASSERT_TRUE(acquireShowTables());
    captureFont();
    std::vector<int> indices;
    for (const auto& a : machine.portLog()) {
        if (a.isWrite && a.port == 0x3C8) indices.push_back(a.value);
    }
    // Stops the test before the loop could index past a shorter list. Exactly 255 index writes, 0
    // to 254 in order, leave no write that selects 255.
    ASSERT_EQ(indices.size(), 255u);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(indices[i], i);
}

TEST_F(DisplaySetup, GradientPaletteValuesAndWriteOrder) {
    machine.clearPortLog();
    loadGradientPalette();
    // Components rise by 2.5 an entry, truncated: entry 1 gives 2 and entry 24 gives 60. Red then
    // stays at 63 from entry 25 while green climbs the same way, so entry 49 has green 60.
    const std::pair<int, std::array<uint8_t, 3>> expected[] = {
        {0, {0, 0, 0}}, {1, {2, 0, 0}}, {24, {60, 0, 0}}, {25, {63, 0, 0}}, {26, {63, 2, 0}}, {49, {63, 60, 0}}};
    for (const auto& [entry, rgb] : expected) EXPECT_EQ(machine.dac()[entry], rgb) << entry;
    // The index is written afresh before each entry's three components.
    ASSERT_EQ(machine.portLog().size(), 200u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(machine.portLog()[4 * i].port, 0x3C8);
        EXPECT_EQ(machine.portLog()[4 * i].value, i);
        for (int k = 1; k < 4; ++k) EXPECT_EQ(machine.portLog()[4 * i + k].port, 0x3C9);
    }
}

TEST_F(DisplaySetup, WorkBufferIs4040ParagraphsAllZero) {
    std::fill_n(machine.memory() + 0x10000, 0x20000, uint8_t(0xAA));  // what DOS left there
    const WorkBuffer buffer = acquireWorkBuffer();
    ASSERT_NE(buffer.segment, 0);
    // 4040 paragraphs of 16 bytes are 64640 bytes, or 202 rows of 320: the screen's 200 and two
    // more.
    EXPECT_EQ(machine.allocationRequests(), (std::vector<uint32_t>{4040}));
    const uint8_t* bytes = machine.memory() + (uint32_t(buffer.segment) << 4);
    for (int i = 0; i < 64640; ++i) ASSERT_EQ(bytes[i], 0) << i;
    releaseWorkBuffer(buffer);
    EXPECT_EQ(machine.liveBlocks(), 0u);
}

TEST_F(DisplaySetup, ShowTablesAreOneZeroedBlockSplitBetweenTheParts) {
    std::fill_n(machine.memory() + 0x10000, 0x20000, uint8_t(0xAA));  // what DOS left there
    ASSERT_TRUE(acquireShowTables());
    EXPECT_EQ(machine.allocationRequests(), (std::vector<uint32_t>{kShowTablesParagraphs}));
    EXPECT_EQ(machine.liveBlocks(), 1u);
    // The effects' tables first, the renderer's behind them, nothing shared.
    EXPECT_NE(effects.tablesSegment, 0);
    // Segments count in paragraphs, so the sum is the first address past the effects' share. The
    // size checks below make sure that each share holds its struct; a struct grown past its share
    // would run over what follows.
    EXPECT_EQ(render3d.tablesSegment, effects.tablesSegment + kEffectsTablesParagraphs);
    EXPECT_GE(uint32_t{kEffectsTablesParagraphs} * 16, sizeof(EffectsTables));
    EXPECT_GE(uint32_t{kRender3dTablesParagraphs} * 16, sizeof(Render3dTables));
    const uint8_t* bytes = machine.memory() + (uint32_t(effects.tablesSegment) << 4);
    for (uint32_t i = 0; i < uint32_t{kShowTablesParagraphs} * 16; ++i) ASSERT_EQ(bytes[i], 0) << i;
    releaseShowTables();
    EXPECT_EQ(machine.liveBlocks(), 0u);
}

TEST(DisplaySetupShortOfMemory, FailedAllocationTouchesNothing) {
    // One paragraph short of the 4040 the work buffer needs.
    machine::PcMachine machine({.freeParagraphs = 4039});
    machine.makeCurrent();
    const WorkBuffer buffer = acquireWorkBuffer();
    EXPECT_EQ(buffer.segment, 0);
    // Earlier tests may leave their segments in these globals, which would spoil the zero checks
    // below.
    resetEffectsState();
    resetRender3dState();
    machine::PcMachine tooSmall({.freeParagraphs = kShowTablesParagraphs - 1u});
    tooSmall.makeCurrent();
    EXPECT_FALSE(acquireShowTables());
    EXPECT_EQ(effects.tablesSegment, 0);
    EXPECT_EQ(render3d.tablesSegment, 0);
    for (machine::PcMachine* m : {&machine, &tooSmall}) {
        for (int i = 0; i < 64640; ++i) ASSERT_EQ(m->memory()[i], 0);  // segment 0 is the vector table
    }
}

}  // namespace
