// The 8x8 font captured from the BIOS at start-up.
#pragma once

#include <stdint.h>

constexpr uint16_t kGlyphCount = 255;  // codes 0 to 254; 0xFF has no glyph
constexpr uint16_t kGlyphBytes = 64;

// Glyph c is 8 rows of 8 bytes, top row first, left to right; a non-zero byte
// is ink. Codes 0 to 31 stay blank.
struct FontGlyphs {
    uint8_t glyph[kGlyphCount][kGlyphBytes];
};
