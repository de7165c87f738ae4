// The vector path of the operator pipeline, for CPUs with AVX-512BW and
// VBMI. The two 256-entry ROMs sit in registers and are read with permutes,
// so every operator of a sample is evaluated at once without memory
// lookups. The arithmetic is exactly the portable path's; only the order of
// work differs.
#include "machine/opl2/opl2.h"
#include "machine/opl2/opl2_tables.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace opl2 {

bool Chip::vectorPathAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return available;
}

namespace {

#define OPL2_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline

// Bit kBit of every lane spread over the lane: 0 or 0xFFFF. Shifts rather
// than a test: a mask register on the feedback chain costs ~6 cycles of
// latency on Zen 4, two shifts cost 2.
template <int kBit>
OPL2_AVX512 __m512i spreadBit(__m512i v) {
    return _mm512_srai_epi16(_mm512_slli_epi16(v, 15 - kBit), 15);
}

// Lanes of `whereSet` where `select` is all ones, else of `whereClear`.
OPL2_AVX512 __m512i choose(__m512i select, __m512i whereSet, __m512i whereClear) {
    return _mm512_ternarylogic_epi32(select, whereSet, whereClear, 0xCA);
}

// The ROMs in registers (see Tables): each permute reads 64 words or 128
// bytes, so the byte tables need half the permutes, on the chain and off.
struct Roms {
    __m512i logSinWords[2], logSinBytes[4], expBytes[4];
};

OPL2_AVX512 Roms loadRoms(const detail::Tables& t) {
    Roms r;
    for (int i = 0; i < 2; ++i) r.logSinWords[i] = _mm512_load_si512(t.logSinWords + 32 * i);
    for (int i = 0; i < 4; ++i) r.logSinBytes[i] = _mm512_load_si512(t.logSinBytes + 64 * i);
    for (int i = 0; i < 4; ++i) r.expBytes[i] = _mm512_load_si512(t.expBytes + 64 * i);
    return r;
}

// table[x] for the low byte x of each lane, zero-extended; the high bytes
// of the lanes are ignored.
OPL2_AVX512 __m512i byteLookup(const __m512i* table, __m512i x) {
    constexpr __mmask64 kLowBytes = 0x5555555555555555ull;
    __m512i below = _mm512_maskz_permutex2var_epi8(kLowBytes, table[0], x, table[1]);
    __m512i above = _mm512_maskz_permutex2var_epi8(kLowBytes, table[2], x, table[3]);
    return choose(spreadBit<7>(x), above, below);
}

// LS(x) for the low 8 bits x of each lane.
OPL2_AVX512 __m512i logSinOf(const Roms& r, __m512i x) {
    constexpr __mmask64 kLowBytes = 0x5555555555555555ull;
    __m512i low = _mm512_permutex2var_epi16(r.logSinWords[0], x, r.logSinWords[1]);  // x < 64
    __m512i below = _mm512_maskz_permutex2var_epi8(kLowBytes, r.logSinBytes[0], x, r.logSinBytes[1]);
    __m512i above = _mm512_maskz_permutex2var_epi8(kLowBytes, r.logSinBytes[2], x, r.logSinBytes[3]);
    __m512i bit6 = spreadBit<6>(x), bit7 = spreadBit<7>(x);
    __m512i high = choose(bit7, above, _mm512_add_epi16(below, _mm512_set1_epi16(128)));
    return choose(_mm512_or_si512(bit6, bit7), high, low);
}

// The exp mantissa (1024 + EX(255 - x)) * 2 for the low 8 bits x of each lane.
OPL2_AVX512 __m512i mantissaOf(const Roms& r, __m512i a) {
    // 4088 - 8x as 0xFF8 ^ 8x (no borrows): one bitwise step, which the
    // compiler cannot move onto the table's path as it could a subtraction.
    __m512i line = _mm512_ternarylogic_epi32(_mm512_slli_epi16(a, 3), _mm512_set1_epi16(0x7F8),
                                             _mm512_set1_epi16(0xFF8), 0x6A);
    return _mm512_sub_epi16(line, byteLookup(r.expBytes, a));
}

// Vectors of rows of partial sums, each row's partials side by side: the
// adjacent pairs of x then y added, so the rows of x, then those of y, with
// half as many partials each.
OPL2_AVX512 __m512i addAdjacentPairs(__m512i x, __m512i y) {
    const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    return _mm512_add_epi32(_mm512_permutex2var_epi32(x, even, y), _mm512_permutex2var_epi32(x, odd, y));
}

// out[s] = the sum of the 16 lanes of rows[s], saturated and through the
// DAC's format if asked (as detail::dacRoundTrip), 16 samples at a time: a
// horizontal sum per sample would cost a chain of shuffles each.
OPL2_AVX512 void writeHeardSums(const int16_t (*rows)[16], int sampleCount, int16_t* out, bool dacTruncation) {
    const __m512i ones = _mm512_set1_epi16(1);
    for (int s = 0; s < sampleCount; s += 16) {
        __m512i pairs[8];  // two rows of eight partials each
        for (int i = 0; i < 8; ++i) pairs[i] = _mm512_madd_epi16(_mm512_load_si512(rows[s + 2 * i]), ones);
        __m512i fours[4], eights[2];
        for (int i = 0; i < 4; ++i) fours[i] = addAdjacentPairs(pairs[2 * i], pairs[2 * i + 1]);
        for (int i = 0; i < 2; ++i) eights[i] = addAdjacentPairs(fours[2 * i], fours[2 * i + 1]);
        __m512i v = addAdjacentPairs(eights[0], eights[1]);
        v = _mm512_min_epi32(_mm512_max_epi32(v, _mm512_set1_epi32(-32768)), _mm512_set1_epi32(32767));
        if (dacTruncation) {
            __m512i lost = _mm512_srai_epi32(_mm512_xor_si512(v, _mm512_srai_epi32(v, 31)), 9);
            lost = _mm512_or_si512(lost, _mm512_srai_epi32(lost, 1));
            lost = _mm512_or_si512(lost, _mm512_srai_epi32(lost, 2));
            lost = _mm512_or_si512(lost, _mm512_srai_epi32(lost, 4));
            v = _mm512_andnot_si512(lost, v);
        }
        __mmask16 keep = sampleCount - s >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (sampleCount - s)) - 1);
        _mm512_mask_cvtepi32_storeu_epi16(out + s, keep, v);
    }
}

}  // namespace

template <bool kRows>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void Chip::renderVectorPasses(VectorBlock& v, int sampleCount,
                                                                                     int16_t* out,
                                                                                     bool dacTruncation) {
    const Roms roms = loadRoms(detail::tables());
    alignas(64) static const uint16_t kHighWords[kLanes] = {1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21,
                                                            23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43,
                                                            45, 47, 49, 51, 53, 55, 57, 59, 61, 63};
    const __m512i highWords = _mm512_load_si512(kHighWords);
    const __m512i feedbackBias = _mm512_set1_epi16(8192);
    static_assert(detail::kMutedAttenuation == 1 << 14, "muted lanes are told by bit 14");
    const __m512i mutedBit = _mm512_set1_epi16(detail::kMutedAttenuation);
    constexpr __mmask32 kModulators = 0x0000FFFFu, kCarriers = 0xFFFF0000u;
    // Lane constants: the bit that silences the flat parts of waveforms 1
    // and 3, and the negative half of waveform 0.
    const __m512i flatHalfBit = _mm512_maskz_mov_epi16(v.zeroHalfLanes, mutedBit);
    const __m512i flatQuarterBit = _mm512_maskz_mov_epi16(v.zeroQuarterLanes, mutedBit);
    const __m512i negativeHalfLanes = _mm512_maskz_mov_epi16(v.negativeHalfLanes, _mm512_set1_epi16(-1));

    __m512i phaseMod = _mm512_load_si512(v.phase), phaseCar = _mm512_load_si512(v.phase + 16);
    const __m512i stepMod = _mm512_load_si512(v.step), stepCar = _mm512_load_si512(v.step + 16);
    const __m512i shift = _mm512_load_si512(v.feedbackShift);
    const __m512i fmInput = _mm512_load_si512(v.fmInput);
    const __m512i blockAttenuation = _mm512_load_si512(v.blockAttenuation);
    const __m512i blockHeard = _mm512_load_si512(v.blockHeard);
    const __mmask32 attenuationRows = v.attenuationRows, heardRows = v.heardRows;
    __m512i last = _mm512_load_si512(v.last), beforeLast = _mm512_load_si512(v.beforeLast);
    __m512i beforeLastBiased = _mm512_add_epi16(beforeLast, feedbackBias);

    alignas(64) int16_t heardSums[kBlockSamples][kLanes / 2];
    // The carriers of channels 6-8 (lanes 22-24) join the sum one sample late.
    const __m256i lateLanes = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0);
    __m256i previousHeard = _mm256_load_si256(reinterpret_cast<const __m256i*>(v.lateHeard));
    // A short block's last group of 16 is summed whole: clear what it did not write.
    for (int t = sampleCount; t < (sampleCount + 15) / 16 * 16; ++t)
        _mm256_store_si256(reinterpret_cast<__m256i*>(heardSums[t]), _mm256_setzero_si256());

    // Pass t: modulators of sample t, carriers of sample t - 1. The chain
    // from one pass's output to the next is what bounds the loop, so masks
    // (slow to reach on Zen 4) are kept off it: selects are bitwise.
    for (int t = 0; t <= sampleCount; ++t) {
        // Phase index: the top 10 bits of each 32-bit accumulator.
        __m512i index = _mm512_srli_epi16(_mm512_permutex2var_epi16(phaseMod, highWords, phaseCar), 6);
        phaseMod = _mm512_add_epi32(phaseMod, stepMod);
        phaseCar = _mm512_add_epi32(phaseCar, stepCar);
        const __m512i attenuation = kRows ? _mm512_mask_blend_epi16(attenuationRows, blockAttenuation,
                                                                    _mm512_load_si512(v.attenuation[t]))
                                          : blockAttenuation;
        // Muted carriers add exactly 0, never the ones' complement -1.
        const __m512i negativeLanes = _mm512_andnot_si512(spreadBit<14>(attenuation), negativeHalfLanes);
        // Modulators: feedback (biased, see the portable path); carriers: the
        // modulator's output of their sample, moved across, if FM. Only the
        // low 10 bits of the sum count; nothing below looks higher.
        __m512i carrierPhase = _mm512_add_epi16(
            index, _mm512_and_si512(_mm512_inserti64x4(last, _mm512_castsi512_si256(last), 1), fmInput));
        __m512i phase = _mm512_mask_add_epi16(carrierPhase, kModulators, index,
                                              _mm512_srlv_epi16(_mm512_add_epi16(last, beforeLastBiased), shift));

        // Waveform and log-sin: mirror the falling quarters (255 - q is ~q
        // in 8 bits), then look up.
        __m512i falling = spreadBit<8>(phase), secondHalf = spreadBit<9>(phase);
        __m512i quarter = _mm512_xor_si512(phase, falling);
        // The flat parts of waveforms 1 and 3 take the muted bit: their
        // integer part of 64 or more reads 0 below (and they are never
        // negative), as the chip's fully attenuated operator. ORed in, off
        // the table's path ((A & B) | C).
        __m512i attenuationOrFlat = _mm512_ternarylogic_epi32(
            secondHalf, flatHalfBit, _mm512_ternarylogic_epi32(falling, flatQuarterBit, attenuation, 0xEA), 0xEA);
        __m512i a = _mm512_add_epi16(logSinOf(roms, quarter), attenuationOrFlat);
        // Exponential: mantissa of the fraction, shifted by the integer part
        // (16 or more clears it: the 12-bit saturation gives 0 there too);
        // the negative half gives the ones' complement.
        __m512i magnitude = _mm512_srlv_epi16(mantissaOf(roms, a), _mm512_srli_epi16(a, 8));
        __m512i output = _mm512_ternarylogic_epi32(secondHalf, negativeLanes, magnitude, 0x6A);  // (s & n) ^ m

        if (t > 0) {
            __m512i heardMask = kRows ? _mm512_mask_blend_epi16(heardRows, blockHeard,
                                                                _mm512_load_si512(v.heardModulator[t]))
                                      : blockHeard;
            __m512i heard = _mm512_mask_blend_epi16(kCarriers, _mm512_and_si512(last, heardMask), output);
            // Modulator and carrier halves added (at most 2 * 4085 a lane);
            // the lanes are summed for all samples at once below.
            __m256i carriers = _mm512_extracti64x4_epi64(heard, 1);
            _mm256_store_si256(reinterpret_cast<__m256i*>(heardSums[t - 1]),
                               _mm256_add_epi16(_mm512_castsi512_si256(heard),
                                                _mm256_blendv_epi8(carriers, previousHeard, lateLanes)));
            previousHeard = carriers;
        }
        if (t < sampleCount) {
            beforeLast = last;
            beforeLastBiased = _mm512_add_epi16(last, feedbackBias);
            last = output;
        }
    }
    writeHeardSums(heardSums, sampleCount, out, dacTruncation);
    _mm512_store_si512(v.phase, _mm512_sub_epi32(phaseMod, stepMod));  // the last pass's modulators were not used
    _mm512_store_si512(v.phase + 16, _mm512_sub_epi32(phaseCar, stepCar));  // a sample behind again
    _mm256_store_si256(reinterpret_cast<__m256i*>(v.lateHeard), _mm256_and_si256(previousHeard, lateLanes));
    _mm512_store_si512(v.last, last);
    _mm512_store_si512(v.beforeLast, beforeLast);
}

void Chip::renderVectorBlock(VectorBlock& v, int sampleCount, int16_t* out, bool dacTruncation) {
    if (v.attenuationRows | v.heardRows) renderVectorPasses<true>(v, sampleCount, out, dacTruncation);
    else renderVectorPasses<false>(v, sampleCount, out, dacTruncation);
}

}  // namespace opl2

#else

namespace opl2 {
bool Chip::vectorPathAvailable() { return false; }
void Chip::renderVectorBlock(VectorBlock&, int, int16_t*, bool) {}
}  // namespace opl2

#endif
