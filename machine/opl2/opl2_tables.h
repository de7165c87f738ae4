// Lookup tables of the OPL2 operator, built once from the formulas that
// reproduce the chip's ROMs (internal to the emulator and its tests).
#pragma once

#include <stdint.h>

namespace opl2::detail {

// Log-sin ROM: one rising quarter of a sine as -log2(sin) * 256,
// LS(x) = round(-log2(sin((x + 0.5) * pi / 512)) * 256), x = 0..255.
// Exp ROM: EX(x) = round((2^(x / 256) - 1) * 1024), x = 0..255.
// Both formulas regenerate the ROMs read from a decapped YM3812 bit for bit
// ("OPLx decapsulated", Gambrell and Niemitalo); there is no multiplier on
// the die, only these two tables, adders and a shifter.
int logSinRom(int x);
int expRom(int x);

// One operator's linear output for log attenuation `a` (sine log value plus
// 8 * envelope attenuation), saturated to 12 bits: 0..4084.
int expOutput(int a);

// Waveform tables hold an encoded log value per 10-bit phase: the log-sin
// attenuation, plus kNegative for the negative half of waveform 0, or
// kZeroLog for the flat parts of waveforms 1-3 (loud enough to read 0).
constexpr int kNegative = 8192;
constexpr int kZeroLog = 3072;          // any a >= 3072 gives output 0
constexpr int kMaxAttenuation8 = 3072;  // 8*T beyond this changes nothing
// An attenuation offset that reads 0 for every encoded value: a muted
// operator's contribution to the sum.
constexpr int kMutedAttenuation = 2 * kNegative;
constexpr int kOutputTableSize = kMutedAttenuation + kNegative + kZeroLog;

// Each waveform's table repeats its 1024 phases 16 times, so that an index
// placed at kWaveRegionCenter plus a phase (0..1023) stays inside the region
// after adding any modulation (-4085..4084) or biased feedback (0..4096):
// the operator needs no wrap-around mask.
constexpr int kWaveRegionSize = 16 * 1024;
constexpr int kWaveRegionCenter = 4 * 1024;

struct Tables {
    uint16_t waveform[4][kWaveRegionSize];
    // Indexed by encoded log value + 8*T: the signed 13-bit output. The
    // negative half holds the ones' complement, -(m + 1), as on the chip.
    int16_t output[kOutputTableSize];
    // The two ROMs as the vector path reads them, mostly in bytes (a byte
    // table of 256 takes two register permutes, a word table four):
    // LS(x) = logSinWords[x] for x < 64, else logSinBytes[x] (+ 128 for
    // x < 128); the exp mantissa (1024 + EX(255 - x)) * 2 that the integer
    // part shifts down is 4088 - 8x - expBytes[x].
    alignas(64) uint16_t logSinWords[64];
    alignas(64) uint8_t logSinBytes[256];
    alignas(64) uint8_t expBytes[256];
};

const Tables& tables();

// The noise LFSR advanced by `steps` shifts (23 bits, x^23 + x^9 + 1); long
// jumps go through precomputed powers of the shift.
uint32_t advanceNoise(uint32_t noise, uint32_t steps);

// The sum saturated to 16 bits and passed through the YM3014B's serial
// format: a 3-bit exponent e (the smallest in 1..7 with |v'| < 2^(8+e), v'
// the ones'-complement magnitude) and a 10-bit mantissa, so the low e-1 bits
// are lost, truncating toward -infinity. Written with comparisons so that
// loops over it vectorize.
inline int16_t dacRoundTrip(int32_t sum) {
    int32_t v = sum < -32768 ? -32768 : sum;
    v = v > 32767 ? 32767 : v;
    // Bits lost: all those below the highest set bit of |v'| / 512.
    int32_t lost = (v ^ (v >> 31)) >> 9;
    lost |= lost >> 1;
    lost |= lost >> 2;
    lost |= lost >> 4;
    return int16_t(v & ~lost);
}

// Key-scale-level ROM, in 0.75 dB units for the top 4 F-number bits at
// block 7. Read from the die (YM3812-LLE); not a clean formula (entries 5 and
// 7 are 51 and 55 where round(64 + 8 log2(i / 16)) would give 51 and 54).
constexpr uint8_t kKeyScaleRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};

// Twice the frequency multiplier for MULT codes 0..15 (x0.5 .. x15).
constexpr uint8_t kMultiplierTimesTwo[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

}  // namespace opl2::detail
