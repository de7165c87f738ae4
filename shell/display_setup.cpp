#include "shell/display_setup.h"

#include <stddef.h>

#include "effects/effects_state.h"
#include "platform/far_memory.h"
#include "platform/fpu.h"
#include "platform/platform.h"
#include "render3d/render3d_state.h"

namespace {

constexpr uint16_t kTextCellsPerRow = kScreenWidth / 8;  // the BIOS's 40 columns in mode 13h

void writeDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    platform::outByte(kDacWriteIndexPort, index);
    platform::outByte(kDacDataPort, red);
    platform::outByte(kDacDataPort, green);
    platform::outByte(kDacDataPort, blue);
}

uint8_t gradientStep(uint8_t k) {
    // k * 2.5 is whole or ends in a half, so the chop gives floor(2.5 k).
    return static_cast<uint8_t>(platform::truncToInt16(2.5 * k));
}

}  // namespace

uint16_t dosAllocateBytes(uint16_t bytes) { return platform::dosAllocate(bytes / kParagraphBytes); }

// Each part reaches its tables with 16-bit offsets from its own segment.
static_assert(kEffectsTablesParagraphs < 0x1000 && kRender3dTablesParagraphs < 0x1000,
              "a part's tables must fit one 64 KB segment");

bool acquireShowTables() {
    const uint16_t block = platform::dosAllocate(kShowTablesParagraphs);
    if (block == 0) return false;  // never touch a null block
    platform::farFill(block, 0, 0, kEffectsTablesParagraphs * kParagraphBytes);
    platform::farFill(static_cast<uint16_t>(block + kEffectsTablesParagraphs), 0, 0,
                      kRender3dTablesParagraphs * kParagraphBytes);
    effects.tablesSegment = block;
    render3d.tablesSegment = static_cast<uint16_t>(block + kEffectsTablesParagraphs);
    return true;
}

void releaseShowTables() { platform::dosFree(effects.tablesSegment); }

void captureFont() {
    platform::biosSetVideoMode(kGraphicsMode);
    // Blank entries 0..254 so the printed characters stay invisible.
    for (uint16_t i = 0; i < 255; ++i) writeDacEntry(static_cast<uint8_t>(i), 0, 0, 0);
    constexpr uint16_t kGlyphsAt = offsetof(EffectsTables, fontGlyphs);
    platform::farFill(effects.tablesSegment, kGlyphsAt, 0, sizeof(FontGlyphs));
    for (uint16_t c = kFirstPrintedCode; c <= kLastPrintedCode; ++c) platform::dosPrintChar(static_cast<uint8_t>(c));
    // The BIOS put code c into cell row (c - 32) div 40, column (c - 32) mod 40.
    for (uint16_t c = kFirstPrintedCode; c <= kLastPrintedCode; ++c) {
        const uint16_t cellRow = (c - kFirstPrintedCode) / kTextCellsPerRow;
        const uint16_t cellColumn = (c - kFirstPrintedCode) % kTextCellsPerRow;
        for (uint16_t e = 0; e < 8; ++e) {
            const uint16_t offset = static_cast<uint16_t>((8 * cellRow + e) * kScreenWidth + 8 * cellColumn);
            uint8_t row[8];
            platform::farReadRow(platform::kVgaSegment, offset, row, sizeof row);
            platform::farWriteRow(effects.tablesSegment, static_cast<uint16_t>(kGlyphsAt + kGlyphBytes * c + 8 * e),
                                  row, sizeof row);
        }
    }
    // Clears the screen and reloads the default palette.
    platform::biosSetVideoMode(kGraphicsMode);
}

WorkBuffer acquireWorkBuffer() {
    WorkBuffer buffer{dosAllocateBytes(kWorkBufferBytes)};
    if (buffer.segment == 0) return buffer;  // never touch a null block
    platform::farFill(buffer.segment, 0, 0, kWorkBufferBytes);
    return buffer;
}

void loadGradientPalette() {
    for (uint8_t k = 0; k < kGradientEntries; ++k) writeDacEntry(k, gradientStep(k), 0, 0);
    for (uint8_t k = 0; k < kGradientEntries; ++k) {
        writeDacEntry(static_cast<uint8_t>(kGradientEntries + k), 63, gradientStep(k), 0);
    }
}

void releaseWorkBuffer(WorkBuffer buffer) { platform::dosFree(buffer.segment); }

void restoreTextMode() { platform::biosSetVideoMode(kTextMode); }
