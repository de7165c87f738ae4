// The operator's fixed-point pipeline against numbers read off the chip.
#include <gtest/gtest.h>

#include "machine/opl2/opl2_tables.h"

namespace {

using opl2::detail::tables;

TEST(Opl2Tables, RomsMatchTheDecappedChip) {
    const int logSinStart[] = {2137, 1731, 1543, 1419, 1326, 1252, 1190, 1137};
    // Entries are -log2 of a quarter sine in 1/256 octave, so the smallest x has the largest
    // value.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(opl2::detail::logSinRom(x), logSinStart[x]) << x;
    EXPECT_EQ(opl2::detail::logSinRom(248), 0);
    EXPECT_EQ(opl2::detail::logSinRom(255), 0);
    const int expStart[] = {0, 3, 6, 8, 11, 14, 17, 20};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(opl2::detail::expRom(x), expStart[x]) << x;
    const int expEnd[] = {1002, 1007, 1013, 1018};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(opl2::detail::expRom(252 + x), expEnd[x]) << x;
}

TEST(Opl2Tables, VectorPathTablesRebuildTheRoms) {
    const auto& t = tables();
    for (int x = 0; x < 256; ++x) {
        // Entry 64 is 352, too big for a byte, so entries 64 to 127 are stored less 128 (here
        // 224); the first 64 are larger still and stay whole.
        int ls = x < 64 ? t.logSinWords[x] : t.logSinBytes[x] + (x < 128 ? 128 : 0);
        EXPECT_EQ(ls, opl2::detail::logSinRom(x)) << x;
        // expBytes holds only the gap below a straight line: at x = 0 the ROM gives (1024 + 1018)
        // * 2 = 4084, so the byte is 4.
        EXPECT_EQ(4088 - 8 * x - t.expBytes[x], (1024 + opl2::detail::expRom(255 - x)) * 2) << x;
    }
}

int operatorOutput(int waveform, int phase, int attenuation) {
    const auto& t = tables();
    // Adding in the log domain scales the output. The waveform entry has to carry the sign, since
    // the attenuation offset is the same for both halves.
    return t.output[t.waveform[waveform][phase] + 8 * attenuation];
}

TEST(Opl2Tables, OperatorOutputPerWaveform) {
    struct Row {
        int phase;
        int expected[4];
    };
    const Row rows[] = {
        {0, {12, 12, 12, 12}},         {64, {1575, 1575, 1575, 1575}}, {255, {4084, 4084, 4084, 4084}},
        {256, {4084, 4084, 4084, 0}},  {384, {2880, 2880, 2880, 0}},   {512, {-13, 0, 12, 12}},
        {640, {-2897, 0, 2896, 2896}}, {768, {-4085, 0, 4084, 0}},
    };
    for (const Row& r : rows)
        for (int ws = 0; ws < 4; ++ws)
            EXPECT_EQ(operatorOutput(ws, r.phase, 0), r.expected[ws]) << "phase " << r.phase << " ws " << ws;
    // Phase 128 reads ROM entry 128, while phase 384 folds to 255 - 128 = 127, hence 2896 here
    // against 2880 there.
    EXPECT_EQ(operatorOutput(0, 128, 0), 2896);  // the mirror is not quite symmetric
}

TEST(Opl2Tables, TotalLevelAttenuatesInTheLogDomain) {
    const int tl[] = {1, 8, 16, 32, 48, 63};
    const int peak[] = {3746, 2042, 1021, 255, 63, 17};
    // TL 8 is 32 attenuation units or 256 log steps, one octave, so 4084 becomes 2042.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(operatorOutput(0, 256, 4 * tl[i]), peak[i]) << "TL " << tl[i];
    // Full attenuation: 0 in the positive half, the ones' complement -1 in the negative.
    EXPECT_EQ(operatorOutput(0, 256, 511), 0);
    EXPECT_EQ(operatorOutput(0, 768, 511), -1);
    for (int ws = 1; ws < 4; ++ws) EXPECT_EQ(operatorOutput(ws, 768, 511), 0) << ws;
}

TEST(Opl2Tables, DacKeepsTenBitsOfMantissa) {
    const int32_t in[] = {1001, 2047, 4085, -513, -4085, 511, -512, 32767, -32768};
    // Low bits are dropped towards minus infinity: 4085 falls to 4080 and -4085 to -4088, both
    // multiples of 8.
    const int16_t out[] = {1000, 2044, 4080, -514, -4088, 511, -512, 32704, -32768};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(opl2::detail::dacRoundTrip(in[i]), out[i]) << in[i];
}

TEST(Opl2Tables, NoiseHasTheFullMaximalLengthPeriod) {
    // Must not be zero: an all-zero XOR shift register stays at zero.
    const uint32_t seed = 1;
    const uint32_t kPeriod = (1u << 23) - 1;
    uint32_t noise = opl2::detail::advanceNoise(seed, kPeriod - 18);
    uint32_t steps;
    // If the seed does not come back, the loop ends at kPeriod + 18 and the check below fails.
    for (steps = kPeriod - 18; steps < kPeriod + 18; ++steps) {
        if (noise == seed) break;
        noise = opl2::detail::advanceNoise(noise, 1);
    }
    EXPECT_EQ(steps, kPeriod);
    // No shorter period: 2^23 - 1 = 47 * 178481, and neither divisor returns.
    for (uint32_t divisor : {47u, 178481u}) EXPECT_NE(opl2::detail::advanceNoise(seed, divisor), seed) << divisor;
    // Advancing in one go equals advancing step by step.
    uint32_t stepwise = seed;
    for (int i = 0; i < 100; ++i) stepwise = opl2::detail::advanceNoise(stepwise, 1);
    EXPECT_EQ(opl2::detail::advanceNoise(seed, 100), stepwise);
}

}  // namespace
