// Turning the PC model's mode 13h screen into pictures for a host.
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

#include "machine/pc_machine.h"

namespace frontend {

// The PC's screen, as the ints the host's libraries take.
constexpr int kVgaWidth = kScreenWidth;
constexpr int kVgaHeight = kScreenHeight;

// A mode 13h pixel on a 4:3 monitor is 5 units wide and 6 tall (320 x 5 :
// 200 x 6 = 4 : 3). Every aspect decision of the front ends derives from this.
struct PixelAspect {
    int width;
    int height;
};
constexpr PixelAspect kVgaPixelAspect{5, 6};

// The exact 4:3 picture: each pixel repeated 5 times across and 6 down.
constexpr int kAspectWidth = kVgaWidth * kVgaPixelAspect.width;     // 1600
constexpr int kAspectHeight = kVgaHeight * kVgaPixelAspect.height;  // 1200

struct Rgb8 {
    uint8_t red, green, blue;
};
using Palette8 = std::array<Rgb8, 256>;

// The DAC keeps 6 bits per component; widen them to 8 the way a card's
// output spans the whole range: (v << 2) | (v >> 4), so 63 gives 255.
constexpr uint8_t widenDacComponent(uint8_t sixBits) { return uint8_t((sixBits << 2) | (sixBits >> 4)); }
Palette8 paletteFromDac(const machine::PcMachine::Dac& dac);

// Nearest-neighbour upscale of 320x200 palette indices by whole factors.
void upscaleIndices(const uint8_t* indices, int scaleX, int scaleY, std::vector<uint8_t>& out);
// Indices through the palette into packed RGB (3 bytes a pixel).
void indicesToRgb(const uint8_t* indices, size_t count, const Palette8& palette, uint8_t* rgb);

// The palette as 32-bit pixels 0xAARRGGBB (alpha 0xFF), as windows take them.
using PixelPalette = std::array<uint32_t, 256>;
PixelPalette pixelPaletteFromDac(const machine::PcMachine::Dac& dac);
// Indices through any table of 32-bit pixels: a byte-shuffle form where the
// processor has one (64 pixels at a time), a plain loop otherwise; the same
// pixels either way.
void indicesToPixels(const uint8_t* indices, size_t count, const PixelPalette& palette, uint32_t* pixels);
// The plain loop alone (the reference the fast form is checked against).
void indicesToPixelsPlain(const uint8_t* indices, size_t count, const PixelPalette& palette, uint32_t* pixels);

// Rows of `width` indices mixed two by two, as the sharp scaler mixes two
// rows: for each mix, rows `first` and `second` of `indices` through the
// palette, `weight` (1..255) of the second, byte by byte
// (a * (256 - weight) + b * weight + 128) >> 8, into row `out` of `pixels`.
struct RowMix {
    uint16_t first, second, weight, out;
};
void mixedRowsToPixelsPlain(const uint8_t* indices, size_t width, const RowMix* mixes, size_t count,
                            const PixelPalette& palette, uint32_t* pixels);
// `rows` rows of `width` indices through the palette into `rowPixels`, as
// indicesToPixels does, and `mixes` of them into `mixedPixels`, as
// mixedRowsToPixelsPlain does: the byte-shuffle form where the processor has
// one (its pixels go around the cache; each row looked up once where the
// mixes are of neighbouring rows, top to bottom), the plain loops otherwise;
// the same pixels either way.
void indicesAndMixedRowsToPixels(const uint8_t* indices, size_t width, size_t rows, const RowMix* mixes,
                                 size_t count, const PixelPalette& palette, uint32_t* rowPixels,
                                 uint32_t* mixedPixels);

}  // namespace frontend
