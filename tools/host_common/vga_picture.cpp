/*
 * Turns the VGA screen's palette indices into pictures for files and windows: RGB triples, 32-bit
 * pixels, or enlarged pictures that are still indices. A caller first converts the DAC to a
 * palette of the wanted form, then passes it with the indices; the palette is a snapshot, so a
 * later DAC change needs a new one. The 32-bit conversion has a plain loop and an AVX-512 version
 * behind one function pointer, set once at program start. Both must give identical pixels, since
 * the CPU alone decides which one runs.
 */
#include "tools/host_common/vga_picture.h"

#include <immintrin.h>

#include <algorithm>

namespace frontend {

Palette8 paletteFromDac(const host::PcMachine::Dac& dac) {
    Palette8 palette{};
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = {widenDacComponent(dac[i][0]), widenDacComponent(dac[i][1]), widenDacComponent(dac[i][2])};
    }
    return palette;
}

// Widens each source row once, then copies the finished row for the remaining scaleY - 1 lines.
// With factors 5 and 6 a 320x200 picture becomes 1600x1200. scaleY must be at least 1, because the
// first line of each group is written without a test.
void upscaleIndices(const uint8_t* indices, int scaleX, int scaleY, std::vector<uint8_t>& out) {
    const size_t outWidth = size_t(kVgaWidth) * scaleX;
    out.resize(outWidth * kVgaHeight * scaleY);
    uint8_t* row = out.data();
    for (int y = 0; y < kVgaHeight; ++y) {
        const uint8_t* source = indices + y * kVgaWidth;
        uint8_t* first = row;
        for (int x = 0; x < kVgaWidth; ++x) {
            for (int k = 0; k < scaleX; ++k) *row++ = source[x];
        }
        // The widening loop has already moved `row` one line past `first`, so the copies start at
        // k = 1.
        for (int k = 1; k < scaleY; ++k, row += outWidth) {
            std::copy(first, first + outWidth, row);
        }
    }
}

void indicesToRgb(const uint8_t* indices, size_t count, const Palette8& palette, uint8_t* rgb) {
    for (size_t i = 0; i < count; ++i) {
        const Rgb8 c = palette[indices[i]];
        rgb[3 * i] = c.red;
        rgb[3 * i + 1] = c.green;
        rgb[3 * i + 2] = c.blue;
    }
}

PixelPalette pixelPaletteFromDac(const host::PcMachine::Dac& dac) {
    const Palette8 colours = paletteFromDac(dac);
    PixelPalette palette{};
    for (size_t i = 0; i < palette.size(); ++i) {
        // Red 0x12, green 0x34 and blue 0x56 give 0xFF123456: opaque, and stored in memory as 56
        // 34 12 FF on a little-endian CPU.
        palette[i] = 0xFF000000u | uint32_t(colours[i].red) << 16 | uint32_t(colours[i].green) << 8 |
                     colours[i].blue;
    }
    return palette;
}

void indicesToPixelsPlain(const uint8_t* indices, size_t count, const PixelPalette& palette, uint32_t* pixels) {
    for (size_t i = 0; i < count; ++i) pixels[i] = palette[indices[i]];
}

namespace {

// Each byte of the pixels is looked up in its own 256-byte plane of the
// palette: two 128-byte two-register permutes per plane, picked by the index's
// top bit; then two-source byte permutes interleave the planes into pixels.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void indicesToPixelsVbmi(const uint8_t* indices, size_t count,
                                                                                const PixelPalette& palette,
                                                                                uint32_t* pixels) {
    alignas(64) uint8_t planes[4][256];
    for (int i = 0; i < 256; ++i) {
        // Plane 0 holds the blue bytes, 1 green, 2 red and 3 alpha, following the shifts in
        // pixelPaletteFromDac().
        for (int b = 0; b < 4; ++b) planes[b][i] = uint8_t(palette[size_t(i)] >> (8 * b));
    }
    __m512i table[4][4];
    for (int b = 0; b < 4; ++b) {
        for (int q = 0; q < 4; ++q) table[b][q] = _mm512_load_si512(planes[b] + 64 * q);
    }
    // For output register k (pixels 16k..16k+15): byte 4i takes plane byte
    // 16k+i of the first source, byte 4i+1 the same of the second (index + 64).
    alignas(64) uint8_t pairIndex[4][64];
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 16; ++i) {
            // For k = 1 and i = 2 the four bytes are 18, 82, 18, 82: entry 18 of both sources,
            // twice. The first two serve blue and green, the last two red and alpha, and the masks
            // below keep the half that applies.
            pairIndex[k][4 * i] = uint8_t(16 * k + i);
            pairIndex[k][4 * i + 1] = uint8_t(64 + 16 * k + i);
            pairIndex[k][4 * i + 2] = uint8_t(16 * k + i);
            pairIndex[k][4 * i + 3] = uint8_t(64 + 16 * k + i);
        }
    }
    __m512i pairs[4];
    for (int k = 0; k < 4; ++k) pairs[k] = _mm512_load_si512(pairIndex[k]);
    constexpr __mmask64 kLowPair = 0x3333333333333333ull;
    constexpr __mmask64 kHighPair = 0xCCCCCCCCCCCCCCCCull;

    // Pixels headed for another process (an X server's shared image) go
    // around the cache: no reading back of lines the other side holds.
    const bool streaming = (reinterpret_cast<uintptr_t>(pixels) & 63) == 0;
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i index = _mm512_loadu_si512(indices + i);
        const __mmask64 high = _mm512_movepi8_mask(index);
        __m512i plane[4];
        for (int b = 0; b < 4; ++b) {
            // The permute uses only the low seven bits of each index, so both halves of the
            // palette are looked up and bit 7 chooses afterwards. Index 200 has low bits 72, which
            // is byte 8 of table[b][3], or plane entry 192 + 8.
            const __m512i low = _mm512_permutex2var_epi8(table[b][0], index, table[b][1]);
            const __m512i top = _mm512_permutex2var_epi8(table[b][2], index, table[b][3]);
            plane[b] = _mm512_mask_blend_epi8(high, low, top);
        }
        for (int k = 0; k < 4; ++k) {
            const __m512i blueGreen = _mm512_maskz_permutex2var_epi8(kLowPair, plane[0], pairs[k], plane[1]);
            const __m512i redAlpha = _mm512_maskz_permutex2var_epi8(kHighPair, plane[2], pairs[k], plane[3]);
            const __m512i four = _mm512_or_si512(blueGreen, redAlpha);
            // The streaming store needs a 64-byte aligned address. Sixteen pixels are 64 bytes, so
            // an aligned start keeps every later store aligned.
            if (streaming) {
                _mm512_stream_si512(reinterpret_cast<__m512i*>(pixels + i + 16 * k), four);
            } else {
                _mm512_storeu_si512(pixels + i + 16 * k, four);
            }
        }
    }
    // Streaming stores are weakly ordered; the fence puts them before any later store that
    // announces the picture as ready.
    if (streaming) _mm_sfence();
    // The last 0 to 63 pixels, or all of them when count is below 64.
    indicesToPixelsPlain(indices + i, count - i, palette, pixels + i);
}

using PixelsFunction = void (*)(const uint8_t*, size_t, const PixelPalette&, uint32_t*);

PixelsFunction choosePixelsFunction() {
    __builtin_cpu_init();
    // All three features named in the target attribute must be present, or the vector version
    // would stop on an illegal instruction.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
        return &indicesToPixelsVbmi;
    }
    return &indicesToPixelsPlain;
}

// Filled in during static initialization, so indicesToPixels() must not be called from another
// unit's static initializers, where this may still be null.
const PixelsFunction pixelsFunction = choosePixelsFunction();

}  // namespace

void indicesToPixels(const uint8_t* indices, size_t count, const PixelPalette& palette, uint32_t* pixels) {
    pixelsFunction(indices, count, palette, pixels);
}

}  // namespace frontend
