// Waveforms, the WSE gate, total level, key-scale level and tremolo, heard
// through the rhythm tom (output = twice one operator).
#include <gtest/gtest.h>

#include "machine/opl2/opl2_tables.h"
#include "opl2_test_support.h"

namespace {

using namespace opl2test;

// Keys the tom at 64 phase units a sample; returns the 16 samples of one
// cycle, sample k at phase 64*(k+1).
std::vector<int16_t> tomCycle(opl2::Chip& chip, OperatorSetup s) {
    setUpTom(chip, kPhaseStep64, s);
    keyTom(chip, true);
    run(chip, 1);  // key-on sample
    return run(chip, 16);
}

int atPhase(const std::vector<int16_t>& cycle, int phase) { return cycle[size_t((phase / 64 + 15) % 16)] / 2; }

TEST(Opl2Level, WaveformShapes) {
    struct Row {
        int phase;
        int expected[4];
    };
    const Row rows[] = {
        {64, {1575, 1575, 1575, 1575}}, {256, {4084, 4084, 4084, 0}},  {384, {2880, 2880, 2880, 0}},
        {512, {-13, 0, 12, 12}},        {640, {-2897, 0, 2896, 2896}}, {768, {-4085, 0, 4084, 0}},
        {0, {12, 12, 12, 12}},
    };
    for (int ws = 0; ws < 4; ++ws) {
        opl2::Chip chip = makeChip();
        OperatorSetup s;
        s.regE0 = uint8_t(ws);
        auto cycle = tomCycle(chip, s);
        for (const Row& r : rows)
            EXPECT_EQ(atPhase(cycle, r.phase), r.expected[ws]) << "ws " << ws << " phase " << r.phase;
        // Only the sine goes negative.
        if (ws != 0) {
            for (int16_t v : cycle) EXPECT_GE(v, 0) << "ws " << ws;
        }
    }
}

TEST(Opl2Level, WaveformSelectNeedsWseAtWriteTime) {
    opl2::Chip chip;  // WSE off after reset
    chip.setDacTruncation(false);
    OperatorSetup s;
    s.regE0 = 1;  // half sine, but ignored without WSE
    auto sine = tomCycle(chip, s);
    EXPECT_EQ(atPhase(sine, 768), -4085);

    chip.writeRegister(0x01, 0x20);
    chip.writeRegister(0xE0 + kTomOffset, 0x01);
    chip.writeRegister(0x01, 0x00);  // clearing WSE keeps the stored waveform
    auto half = run(chip, 16);
    for (int16_t v : half) EXPECT_GE(v, 0);
    EXPECT_EQ(chip.registerValue(0x01), 0x00);

    chip.writeRegister(0xE0 + kTomOffset, 0x02);  // ignored again
    auto still = run(chip, 16);
    EXPECT_EQ(still, half);
}

TEST(Opl2Level, TotalLevelIsThreeQuarterDecibelSteps) {
    const int tl[] = {0, 1, 8, 16, 32, 48, 63};
    const int peak[] = {4084, 3746, 2042, 1021, 255, 63, 17};
    for (int i = 0; i < 7; ++i) {
        opl2::Chip chip = makeChip();
        OperatorSetup s;
        s.reg40 = uint8_t(tl[i]);
        auto cycle = tomCycle(chip, s);
        EXPECT_EQ(atPhase(cycle, 256), peak[i]) << "TL " << tl[i];
        EXPECT_NEAR(decibels(double(peak[i]) / 4084), -0.75 * tl[i], 0.6) << "TL " << tl[i];
    }
}

double tomRms(uint8_t reg40, Pitch p) {
    opl2::Chip chip = makeChip();
    OperatorSetup s;
    s.reg40 = reg40;
    setUpTom(chip, p, s);
    keyTom(chip, true);
    return rms(run(chip, 20000), 100);
}

TEST(Opl2Level, KeyScaleLevelFieldOrderAndDepth) {
    // Field 1 = 3 dB/oct, 2 = 1.5 dB/oct, 3 = 6 dB/oct (bit 7 is the half).
    struct Case {
        const char* name;
        uint8_t ksl;
        Pitch p;
        double db;  // EG units * 0.18816 dB
    };
    const Case cases[] = {
        {"6 dB/oct, top note", 3, {0x3FF, 7}, 224 * 0.18816},  {"3 dB/oct, top note", 1, {0x3FF, 7}, 112 * 0.18816},
        {"1.5 dB/oct, top note", 2, {0x3FF, 7}, 56 * 0.18816}, {"6 dB/oct, A4", 3, {0x241, 4}, 104 * 0.18816},
        {"6 dB/oct, block 1", 3, {0x241, 1}, 8 * 0.18816},
    };
    for (const Case& c : cases) {
        double flat = tomRms(0x00, c.p);
        double scaled = tomRms(uint8_t(c.ksl << 6), c.p);
        EXPECT_NEAR(decibels(flat / scaled), c.db, 0.3) << c.name;
    }
}

// The tom's total attenuation T each 64-sample step, read back from the
// peak (phase 256 comes every 16 samples): peak/2 = output(8*T).
std::vector<int> tremoloTrace(uint8_t depth, int steps) {
    opl2::Chip chip = makeChip();
    OperatorSetup s;
    s.reg20 = 0xA1;  // AM, EGT, MULT 1
    setUpTom(chip, kPhaseStep64, s, depth);
    keyTom(chip, true, depth);
    run(chip, 64 + 1);  // the key-on sample and the attack, then 63 to align
    run(chip, 63);
    std::vector<int> trace;
    for (int i = 0; i < steps; ++i) {
        auto block = run(chip, 64);
        int peak = *std::max_element(block.begin(), block.end()) / 2;
        int t = 0;
        while (t < 64 && opl2::detail::expOutput(8 * t) != peak) ++t;
        trace.push_back(t);
    }
    return trace;
}

TEST(Opl2Level, TremoloIsATriangleInDecibels) {
    auto deep = tremoloTrace(0x80, 2 * 210);
    EXPECT_EQ(*std::max_element(deep.begin(), deep.end()), 26);
    EXPECT_EQ(*std::min_element(deep.begin(), deep.end()), 0);
    EXPECT_EQ(std::count(deep.begin(), deep.begin() + 210, 26), 3);
    for (size_t i = 0; i + 210 < deep.size(); ++i) EXPECT_EQ(deep[i], deep[i + 210]) << i;  // 13 440 samples
    for (size_t i = 1; i < deep.size(); ++i) EXPECT_LE(std::abs(deep[i] - deep[i - 1]), 1);

    auto shallow = tremoloTrace(0x00, 210);
    EXPECT_EQ(*std::max_element(shallow.begin(), shallow.end()), 6);
    EXPECT_EQ(*std::min_element(shallow.begin(), shallow.end()), 0);
}

TEST(Opl2Level, TremoloDepthReachesTheLevelASampleLater) {
    // A sample's tremolo is latched during the sample before, with the depth
    // bit as it was then (measured on a die-level model): deepening it
    // before sample 3210 (tremolo position 50: 3 units shallow, 12 deep)
    // first changes sample 3211.
    auto render = [](bool deepen) {
        opl2::Chip chip = makeChip();
        OperatorSetup s;
        s.reg20 = 0xA1;  // AM, EGT, MULT 1
        setUpTom(chip, kPhaseStep64, s);
        keyTom(chip, true);
        auto out = run(chip, 3210);
        if (deepen) keyTom(chip, true, 0x80);
        auto after = run(chip, 2);
        out.insert(out.end(), after.begin(), after.end());
        return out;
    };
    auto shallow = render(false), deepened = render(true);
    EXPECT_EQ(deepened[3210], shallow[3210]);
    EXPECT_LT(std::abs(deepened[3211]), std::abs(shallow[3211]));
}

}  // namespace
