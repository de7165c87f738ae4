// Phase generator: increments, pitch, the 19-bit wrap, key-on reset, vibrato.
#include <gtest/gtest.h>

#include <cmath>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

struct PitchCase {
    const char* name;
    int fNumber, block, mult;
    // Step of the 19-bit phase per sample: F-number shifted left by block, halved, times the
    // multiplier, modulo 2^19. For F 577, block 4, MULT 1 that is 577 * 16 / 2 = 4616.
    uint32_t increment;
    double hz;  // 0: not measured (aliases)
};

const PitchCase kPitchCases[] = {
    {"A4 at the real clock", 577, 4, 1, 4616, 437.72},
    {"block 0 drops the F LSB", 577, 0, 1, 288, 27.31},
    {"MULT 0 halves", 577, 4, 0, 2308, 218.86},
    {"MULT 2", 577, 4, 2, 9232, 875.43},
    {"MULT 11 is 10", 577, 4, 11, 46160, 4377.3},
    {"MULT 13 is 12", 577, 4, 13, 55392, 5252.8},
    {"MULT 15", 577, 4, 15, 69240, 6566.0},
    {"19-bit wrap", 1023, 7, 15, 982080 % 524288, 0},
};

TEST(Opl2Phase, IncrementAndPitchPerFNumberBlockAndMultiplier) {
    for (const PitchCase& c : kPitchCases) {
        SCOPED_TRACE(c.name);
        opl2::Chip chip = makeChip();
        OperatorSetup s;
        s.reg20 = uint8_t(0x20 | c.mult);
        setUpTom(chip, {c.fNumber, c.block}, s);
        keyTom(chip, true);
        // Read before a sample has been generated, so the increment has to follow the register
        // writes at once.
        EXPECT_EQ(chip.inspectOperator(kTomSlot).phaseIncrement, c.increment);
        // The wrapped increment, 457792, is more than half of 2^19, so counting crossings would
        // show a folded pitch.
        if (c.hz == 0) continue;
        auto out = run(chip, 49716);
        double cents = 1200 * std::log2(zeroCrossingFrequency(out) / c.hz);
        EXPECT_LT(std::abs(cents), 1.0) << zeroCrossingFrequency(out) << " Hz";
    }
}

TEST(Opl2Phase, KeyOnResetsThePhaseWhateverItWas) {
    opl2::Chip chip = makeChip();
    setUpTom(chip, {577, 4}, OperatorSetup{});
    keyTom(chip, true);
    run(chip, 1234);
    keyTom(chip, false);
    run(chip, 77);
    // Had the phase stood at 0 here, the next key-on could pass without resetting anything.
    EXPECT_NE(chip.inspectOperator(kTomSlot).phase, 0u);
    keyTom(chip, true);
    run(chip, 1);  // the key-on sample still plays the old phase
    for (uint32_t k = 1; k <= 5; ++k) {
        // Sample k after the key-on sample uses index k * 4616 / 512.
        EXPECT_EQ(chip.inspectOperator(kTomSlot).phase >> 9, k * 4616 / 512) << k;
        run(chip, 1);
    }
}

TEST(Opl2Phase, VibratoStepsTheFNumberEvery1024Samples) {
    struct Case {
        const char* name;
        uint8_t depth;
        int fNumber;
        // F-number change at each position, taken from the top three bits of F: 0x241 >> 7 = 4
        // gives a deep peak of 4 and a shallow one of 2.
        int offsets[8];
    };
    const Case cases[] = {
        {"deep", 0x40, 0x241, {0, 2, 4, 2, 0, -2, -4, -2}},
        {"shallow", 0x00, 0x241, {0, 1, 2, 1, 0, -1, -2, -1}},
        {"deep top F", 0x40, 0x3FF, {0, 3, 7, 3, 0, -3, -7, -3}},
        {"below 128 nothing", 0x40, 100, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opl2::Chip chip = makeChip();
        OperatorSetup s;
        s.reg20 = 0x61;  // VIB, EGT, MULT 1
        setUpTom(chip, {c.fNumber, 4}, s, c.depth);
        // Keying rewrites the whole rhythm register, so depth is passed again or the deep bit
        // would be cleared.
        keyTom(chip, true, c.depth);
        // Half a step in, so each read falls mid-step, 512 samples from a change on either side.
        run(chip, 512);
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (int pos = 0; pos < 8; ++pos) {
                // Block 4, MULT 1: increment = 8 * F.
                EXPECT_EQ(chip.inspectOperator(kTomSlot).phaseIncrement, uint32_t(8 * (c.fNumber + c.offsets[pos])))
                    << "position " << pos;
                run(chip, 1024);
            }
        }
    }
}

}  // namespace
