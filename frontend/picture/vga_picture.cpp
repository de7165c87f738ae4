/*
 * Turns 8-bit palette indices and a 6-bit DAC palette into enlarged index pictures, packed RGB or
 * 32-bit pixels, blending pairs of rows where asked. The 32-bit path exists twice: plain loops
 * that define the result, and AVX-512 VBMI routines that must give the same bytes. The choice is
 * made once at start-up and kept in pixelsFunction, which both public dispatchers consult. The
 * fast path splits the palette into four byte planes, looks indices up plane by plane, mixes rows
 * while they are still planes, and interleaves them into pixels last.
 */
#include "frontend/picture/vga_picture.h"

#include <immintrin.h>

#include <algorithm>

namespace frontend {

Palette8 paletteFromDac(const machine::PcMachine::Dac& dac) {
    Palette8 palette{};
    for (size_t i = 0; i < palette.size(); ++i) {
        // Components 0, 1 and 2 of a DAC entry are red, green and blue. A mid value of 32 widens
        // to 128 | 2 = 130.
        palette[i] = {widenDacComponent(dac[i][0]), widenDacComponent(dac[i][1]), widenDacComponent(dac[i][2])};
    }
    return palette;
}

// Both factors must be at least 1, as the first copy of a row is written whatever scaleY is.
// Factors 5 and 6 give rows of 1600 bytes and 1200 of them.
void upscaleIndices(const uint8_t* indices, int scaleX, int scaleY, std::vector<uint8_t>& out) {
    const size_t outWidth = size_t(kVgaWidth) * scaleX;
    out.resize(outWidth * kVgaHeight * scaleY);
    uint8_t* row = out.data();
    for (int y = 0; y < kVgaHeight; ++y) {
        const uint8_t* source = indices + y * kVgaWidth;
        // Kept because `row` moves on while the line is stretched; the copies below read from
        // here.
        uint8_t* first = row;
        for (int x = 0; x < kVgaWidth; ++x) {
            for (int k = 0; k < scaleX; ++k) *row++ = source[x];
        }
        // Starts at 1 since the stretched line is already the first of the scaleY copies. `row`
        // ends at the start of the next source row's output.
        for (int k = 1; k < scaleY; ++k, row += outWidth) {
            std::copy(first, first + outWidth, row);
        }
    }
}

// `rgb` needs room for 3 * count bytes.
void indicesToRgb(const uint8_t* indices, size_t count, const Palette8& palette, uint8_t* rgb) {
    for (size_t i = 0; i < count; ++i) {
        const Rgb8 c = palette[indices[i]];
        rgb[3 * i] = c.red;
        rgb[3 * i + 1] = c.green;
        rgb[3 * i + 2] = c.blue;
    }
}

PixelPalette pixelPaletteFromDac(const machine::PcMachine::Dac& dac) {
    const Palette8 colours = paletteFromDac(dac);
    PixelPalette palette{};
    for (size_t i = 0; i < palette.size(); ++i) {
        // On a little-endian machine the bytes lie in memory as blue, green, red, alpha, so plane
        // 0 of the fast path is blue and plane 3 is alpha.
        palette[i] = 0xFF000000u | uint32_t(colours[i].red) << 16 | uint32_t(colours[i].green) << 8 |
                     colours[i].blue;
    }
    return palette;
}

void indicesToPixelsPlain(const uint8_t* indices, size_t count, const PixelPalette& palette, uint32_t* pixels) {
    for (size_t i = 0; i < count; ++i) pixels[i] = palette[indices[i]];
}

// Input and output rows both have a stride of `width` elements. Rows of `pixels` that no mix names
// as `out` keep what they held.
void mixedRowsToPixelsPlain(const uint8_t* indices, size_t width, const RowMix* mixes, size_t count,
                            const PixelPalette& palette, uint32_t* pixels) {
    for (const RowMix* mix = mixes; mix != mixes + count; ++mix) {
        const uint8_t* first = indices + mix->first * width;
        const uint8_t* second = indices + mix->second * width;
        uint32_t* out = pixels + mix->out * width;
        const uint32_t w = mix->weight, v = 256 - w;
        for (size_t i = 0; i < width; ++i) {
            const uint32_t a = palette[first[i]], b = palette[second[i]];
            uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Adding 128 rounds to nearest. Values 100 and 200 with weight 64 give (19200 +
                // 12800 + 128) >> 8 = 125. The sum is at most 255 * 256 + 128 = 65408, so a
                // channel never carries into its neighbour.
                pixel |= ((((a >> shift) & 0xFF) * v + ((b >> shift) & 0xFF) * w + 128) >> 8) << shift;
            }
            out[i] = pixel;
        }
    }
}

namespace {

// Each byte of the pixels is looked up in its own 256-byte plane of the
// palette: two 128-byte two-register permutes per plane, picked by the index's
// top bit; then two-source byte permutes interleave the planes into pixels.
struct PalettePlanes {
    explicit PalettePlanes(const PixelPalette& palette) {
        for (int i = 0; i < 256; ++i) {
            // Entry 0xFF203040 puts 0x40 in plane 0, 0x30 in plane 1, 0x20 in plane 2 and 0xFF in
            // plane 3.
            for (int b = 0; b < 4; ++b) bytes[b][i] = uint8_t(palette[size_t(i)] >> (8 * b));
        }
    }
    // The aligned loads in VbmiPalette need 64-byte addresses; each plane is 256 bytes, so every
    // quarter of every plane starts on one.
    alignas(64) uint8_t bytes[4][256];
};

constexpr std::array<std::array<uint8_t, 64>, 4> makePairIndex() {
    // For output register k (pixels 16k..16k+15): byte 4i takes plane byte
    // 16k+i of the first source, byte 4i+1 the same of the second (index + 64).
    std::array<std::array<uint8_t, 64>, 4> pairIndex{};
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 16; ++i) {
            // Each plane byte is named twice per pixel, so one index table serves both the low
            // pair and the high pair of bytes; the masks in store() keep the half that applies.
            // For k = 1, i = 2, bytes 8 and 10 are 18, and bytes 9 and 11 are 82.
            pairIndex[k][4 * i] = pairIndex[k][4 * i + 2] = uint8_t(16 * k + i);
            pairIndex[k][4 * i + 1] = pairIndex[k][4 * i + 3] = uint8_t(64 + 16 * k + i);
        }
    }
    return pairIndex;
}
alignas(64) constexpr std::array<std::array<uint8_t, 64>, 4> kPairIndex = makePairIndex();

struct VbmiPalette {
    __m512i table[4][4];
    __m512i pairs[4];
    // Four mask bits per pixel: 0011 keeps bytes 0 and 1, 1100 keeps bytes 2 and 3. The bytes left
    // out become zero, which lets store() join the halves with an OR.
    static constexpr __mmask64 kLowPair = 0x3333333333333333ull;
    static constexpr __mmask64 kHighPair = 0xCCCCCCCCCCCCCCCCull;

    __attribute__((target("avx512f,avx512bw,avx512vbmi"))) explicit VbmiPalette(const PalettePlanes& planes) {
        for (int b = 0; b < 4; ++b) {
            // A 256-byte plane fills four registers: quarter q holds the entries from 64 * q.
            for (int q = 0; q < 4; ++q) table[b][q] = _mm512_load_si512(planes.bytes[b] + 64 * q);
        }
        for (int k = 0; k < 4; ++k) pairs[k] = _mm512_load_si512(kPairIndex[size_t(k)].data());
    }

    // 64 indices' bytes, plane by plane.
    __attribute__((target("avx512f,avx512bw,avx512vbmi"))) void planesOf(const uint8_t* indices,
                                                                         __m512i plane[4]) const {
        const __m512i index = _mm512_loadu_si512(indices);
        // The permutes read just the low 7 bits of an index, so its top bit is collected here to
        // choose between the two halves of the plane. Index 200 has low bits 72, which is byte 8
        // of the second register; with the top bit set that is table[b][3], entry 192 + 8.
        const __mmask64 high = _mm512_movepi8_mask(index);
        for (int b = 0; b < 4; ++b) {
            const __m512i low = _mm512_permutex2var_epi8(table[b][0], index, table[b][1]);
            const __m512i top = _mm512_permutex2var_epi8(table[b][2], index, table[b][3]);
            plane[b] = _mm512_mask_blend_epi8(high, low, top);
        }
    }

    // The planes interleaved into 64 pixels.
    __attribute__((target("avx512f,avx512bw,avx512vbmi"))) void store(const __m512i plane[4], uint32_t* pixels,
                                                                      bool streaming) const {
        for (int k = 0; k < 4; ++k) {
            const __m512i blueGreen = _mm512_maskz_permutex2var_epi8(kLowPair, plane[0], pairs[k], plane[1]);
            const __m512i redAlpha = _mm512_maskz_permutex2var_epi8(kHighPair, plane[2], pairs[k], plane[3]);
            const __m512i four = _mm512_or_si512(blueGreen, redAlpha);
            if (streaming) {
                // A streaming store faults unless its address is a multiple of 64. Callers test
                // the start of the output, and steps of 16 pixels (64 bytes) keep the alignment.
                _mm512_stream_si512(reinterpret_cast<__m512i*>(pixels + 16 * k), four);
            } else {
                _mm512_storeu_si512(pixels + 16 * k, four);
            }
        }
    }
};

// Pixels headed for another process (an X server's shared image) go around
// the cache: no reading back of lines the other side holds.
bool streamsTo(const uint32_t* pixels) { return (reinterpret_cast<uintptr_t>(pixels) & 63) == 0; }

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void indicesToPixelsVbmi(const uint8_t* indices, size_t count,
                                                                                const PixelPalette& palette,
                                                                                uint32_t* pixels) {
    // The planes are a temporary: the constructor copies them into registers' worth of members, so
    // nothing points at them afterwards.
    const VbmiPalette vbmi{PalettePlanes(palette)};
    const bool streaming = streamsTo(pixels);
    size_t i = 0;
    // Whole blocks of 64 only, so neither input nor output is touched past `count`. With 200
    // indices, three blocks cover 192 and the plain loop does the last 8.
    for (; i + 64 <= count; i += 64) {
        __m512i plane[4];
        vbmi.planesOf(indices + i, plane);
        vbmi.store(plane, pixels + i, streaming);
    }
    // Streaming stores are weakly ordered; the fence makes them visible before any store that
    // follows, such as one announcing that the picture is ready.
    if (streaming) _mm_sfence();
    indicesToPixelsPlain(indices + i, count - i, palette, pixels + i);
}

// Which of the palette's planes hold one value throughout (alpha, in any
// palette made from the DAC): such a plane mixes to that value, so it is
// left as it is.
struct ConstantPlanes {
    explicit ConstantPlanes(const PixelPalette& palette) {
        for (int p = 0; p < 4; ++p) {
            constant[p] = true;
            for (uint32_t pixel : palette)
                constant[p] = constant[p] && (((pixel ^ palette[0]) >> (8 * p)) & 0xFF) == 0;
        }
    }
    bool constant[4];
};

// Two sets of 64 bytes' planes mixed, `weight` of the second, into the
// first: (a * (256 - w) + b * w + 128) >> 8 in 16-bit lanes, which hold it
// unsigned. The bytes are widened and packed back lane by lane, the pack
// undoing the unpacks' order.
__attribute__((target("avx512f,avx512bw"))) inline void mixPlanes(__m512i a[4], const __m512i b[4], uint32_t weight,
                                                                  const ConstantPlanes& planes) {
    // The two weights add up to 256, so the largest lane sum is 65408. It fits 16 bits unsigned,
    // and the low-half multiply and the logical shift treat it so.
    const __m512i w = _mm512_set1_epi16(short(weight)), v = _mm512_set1_epi16(short(256 - weight));
    const __m512i half = _mm512_set1_epi16(128), zero = _mm512_setzero_si512();
    // A lambda is a function of its own, so it names its instruction sets again.
    const auto mix16 = [&](__m512i a16, __m512i b16) __attribute__((target("avx512f,avx512bw"))) {
        return _mm512_srli_epi16(
            _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(a16, v), _mm512_mullo_epi16(b16, w)), half), 8);
    };
    for (int p = 0; p < 4; ++p) {
        if (planes.constant[p]) continue;
        // Results are at most 255, so the saturating pack never clamps.
        a[p] = _mm512_packus_epi16(mix16(_mm512_unpacklo_epi8(a[p], zero), _mm512_unpacklo_epi8(b[p], zero)),
                                   mix16(_mm512_unpackhi_epi8(a[p], zero), _mm512_unpackhi_epi8(b[p], zero)));
    }
}

// Mixed plane by plane, before the planes become pixels. Rows whose width
// is not a multiple of 64 take the plain loop.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void mixedRowsToPixelsVbmi(const uint8_t* indices,
                                                                                  size_t width, const RowMix* mixes,
                                                                                  size_t count,
                                                                                  const PixelPalette& palette,
                                                                                  uint32_t* pixels) {
    if (width % 64 != 0) return mixedRowsToPixelsPlain(indices, width, mixes, count, palette, pixels);
    const VbmiPalette vbmi{PalettePlanes(palette)};
    const ConstantPlanes constant(palette);
    // The fence is needed only if some row was streamed. As a row spans a multiple of 256 bytes,
    // all rows share the alignment of `pixels`.
    bool streamed = false;
    for (const RowMix* mix = mixes; mix != mixes + count; ++mix) {
        uint32_t* out = pixels + mix->out * width;
        const bool streaming = streamsTo(out);
        streamed = streamed || streaming;
        for (size_t i = 0; i < width; i += 64) {
            __m512i a[4], b[4];
            vbmi.planesOf(indices + mix->first * width + i, a);
            vbmi.planesOf(indices + mix->second * width + i, b);
            mixPlanes(a, b, mix->weight, constant);
            vbmi.store(a, out + i, streaming);
        }
    }
    if (streamed) _mm_sfence();
}

// Each row's planes made once, for its own pixels and for the mixes with
// the row before it, which follow it. Mixes of rows that are not
// neighbours, out of order, or rows wider than the planes kept go the
// separate ways.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void indicesAndMixedRowsToPixelsVbmi(
    const uint8_t* indices, size_t width, size_t rows, const RowMix* mixes, size_t count,
    const PixelPalette& palette, uint32_t* rowPixels, uint32_t* mixedPixels) {
    // Bounds the stack buffer below: 16 chunks are rows of 1024 indices, and the 320 of the VGA
    // screen take 5.
    constexpr size_t kMaxChunks = 16;
    const size_t chunks = width / 64;
    bool neighbours = width % 64 == 0 && chunks <= kMaxChunks;
    for (size_t k = 0; k < count && neighbours; ++k) {
        // The loop below passes through the mixes with one cursor as rows go by. A mix out of
        // order, or with `second` beyond the last row, would stop the cursor and lose the mixes
        // after it. Several mixes of the same pair are fine.
        neighbours = mixes[k].second == mixes[k].first + 1 && mixes[k].second < rows &&
                     (k == 0 || mixes[k].first >= mixes[k - 1].first);
    }
    if (!neighbours) {
        indicesToPixelsVbmi(indices, width * rows, palette, rowPixels);
        return mixedRowsToPixelsVbmi(indices, width, mixes, count, palette, mixedPixels);
    }
    const VbmiPalette vbmi{PalettePlanes(palette)};
    const ConstantPlanes constant(palette);
    __m512i planes[2][kMaxChunks][4];
    const RowMix* mix = mixes;
    for (size_t row = 0; row < rows; ++row) {
        // Two slots used in turn: row 4 overwrites slot 0, while slot 1 still holds row 3.
        __m512i(*current)[4] = planes[row & 1];
        __m512i(*previous)[4] = planes[(row & 1) ^ 1];
        uint32_t* out = rowPixels + row * width;
        const bool streaming = streamsTo(out);
        for (size_t c = 0; c < chunks; ++c) {
            vbmi.planesOf(indices + row * width + 64 * c, current[c]);
            vbmi.store(current[c], out + 64 * c, streaming);
        }
        // Takes the mixes whose second row was just looked up; their first row is in `previous`.
        // Row 0 can match none, since `second` is `first` + 1, so `previous` is never read before
        // it is filled.
        for (; mix != mixes + count && mix->second == row; ++mix) {
            uint32_t* mixed = mixedPixels + mix->out * width;
            const bool streamingMix = streamsTo(mixed);
            for (size_t c = 0; c < chunks; ++c) {
                // A copy, because mixPlanes() writes over its first argument and another mix of
                // the same two rows may follow.
                __m512i a[4] = {previous[c][0], previous[c][1], previous[c][2], previous[c][3]};
                mixPlanes(a, current[c], mix->weight, constant);
                vbmi.store(a, mixed + 64 * c, streamingMix);
            }
        }
    }
    _mm_sfence();
}

using PixelsFunction = void (*)(const uint8_t*, size_t, const PixelPalette&, uint32_t*);

PixelsFunction choosePixelsFunction() {
    __builtin_cpu_init();
    // All three sets are required, as the fast functions are compiled to use them all.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
        return &indicesToPixelsVbmi;
    }
    return &indicesToPixelsPlain;
}

// Set during this file's static initialization and null until then, so the dispatchers below must
// not be called earlier.
const PixelsFunction pixelsFunction = choosePixelsFunction();

}  // namespace

void indicesToPixels(const uint8_t* indices, size_t count, const PixelPalette& palette, uint32_t* pixels) {
    pixelsFunction(indices, count, palette, pixels);
}

void indicesAndMixedRowsToPixels(const uint8_t* indices, size_t width, size_t rows, const RowMix* mixes,
                                 size_t count, const PixelPalette& palette, uint32_t* rowPixels,
                                 uint32_t* mixedPixels) {
    // The pointer doubles as the record of the processor check, so both dispatchers pick the same
    // form.
    if (pixelsFunction == &indicesToPixelsVbmi) {
        indicesAndMixedRowsToPixelsVbmi(indices, width, rows, mixes, count, palette, rowPixels, mixedPixels);
    } else {
        indicesToPixelsPlain(indices, width * rows, palette, rowPixels);
        mixedRowsToPixelsPlain(indices, width, mixes, count, palette, mixedPixels);
    }
}

}  // namespace frontend
