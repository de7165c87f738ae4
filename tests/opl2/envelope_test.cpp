// Envelope generator: rate schedule, attack curve, decay, sustain, release
// and key scaling, measured on channel 0's carrier.
#include <gtest/gtest.h>

#include <set>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;
using opl2::EnvelopeStage;

struct Rig {
    opl2::Chip chip = makeChip();
    Pitch pitch;
    explicit Rig(const OperatorSetup& s, Pitch p = {0x100, 0}, uint8_t noteSelect = 0) : pitch(p) {
        chip.writeRegister(0x08, noteSelect);
        writeOperator(chip, 0x00, s);
        writeOperator(chip, 0x03, s);
        writeChannelPitch(chip, 0, p, false);
    }
    void key(bool on) { writeChannelPitch(chip, 0, pitch, on); }
    void step(size_t n = 1) { run(chip, n); }
    uint16_t level() const { return chip.inspectOperator(kCarrierSlot).envelopeLevel; }
    EnvelopeStage stage() const { return chip.inspectOperator(kCarrierSlot).stage; }
    // Samples after the key-on sample until the level reaches 0.
    int attackSamples(int limit) {
        key(true);
        step();
        int n = 0;
        while (level() != 0 && n < limit) {
            step();
            ++n;
        }
        return n;
    }
};

OperatorSetup withRates(uint8_t reg60, uint8_t reg80 = 0x00, uint8_t reg20 = 0x21) {
    OperatorSetup s;
    s.reg20 = reg20;
    s.reg60 = reg60;
    s.reg80 = reg80;
    return s;
}

TEST(Opl2Envelope, AttackFollowsTheChipsStepCurve) {
    Rig rig(withRates(0xD0));  // AR 13: one class-1 step per sample
    rig.key(true);
    rig.step();
    const int expected[] = {511, 447, 391, 342, 299, 261, 228, 199, 174, 152, 132, 115, 100, 87, 76, 66, 57, 49,
                            42,  36,  31,  27,  23,  20,  17,  14,  12,  10,  8,   6,   5,   4,  3,  2,  1,  0};
    for (int v : expected) {
        EXPECT_EQ(rig.level(), v);
        rig.step();
    }
    EXPECT_EQ(rig.stage(), EnvelopeStage::kDecay);
}

TEST(Opl2Envelope, AttackDurationsPerRate) {
    struct Case {
        uint8_t reg60;
        int shortest, longest;
    };
    const Case cases[] = {
        {0xF0, 0, 0},            // AR 15: full level from the sample after key-on
        {0xE0, 19, 19},          // AR 14: class 2 every sample
        {0xD0, 35, 35},          // AR 13
        {0xC0, 69, 70},          // AR 12: every EG tick (every second sample)
        {0x10, 139265, 143360},  // AR 1: one step per 4096 samples
    };
    for (const Case& c : cases) {
        std::set<int> seen;
        for (int offset = 0; offset < 3; ++offset) {
            Rig rig(withRates(c.reg60));
            rig.step(size_t(offset) * 1237);  // different EG counter phases
            seen.insert(rig.attackSamples(200000));
        }
        EXPECT_GE(*seen.begin(), c.shortest) << "AR " << (c.reg60 >> 4);
        EXPECT_LE(*seen.rbegin(), c.longest) << "AR " << (c.reg60 >> 4);
    }
}

TEST(Opl2Envelope, DecayRatesStepOnTheCounterSchedule) {
    {
        // DR 1, block 0: +1 exactly every 4096 samples once under way.
        Rig rig(withRates(0xF1, 0xF0));
        rig.key(true);
        std::vector<int> changes;
        uint16_t last = 0;
        for (int i = 0; i < 4096 * 6 && changes.size() < 5; ++i) {
            rig.step();
            if (rig.level() != last) {
                EXPECT_EQ(rig.level(), last + 1);
                changes.push_back(i);
                last = rig.level();
            }
        }
        ASSERT_EQ(changes.size(), 5u);
        for (size_t k = 1; k < changes.size(); ++k) EXPECT_EQ(changes[k] - changes[k - 1], 4096);
    }
}

TEST(Opl2Envelope, FastRatesStepEverySample) {
    // Release at RR 13/14/15 from full level (decay and release share the
    // schedule): +1/+2/+4 a sample, 504/252/126 samples to the silent zone
    // (504 and up), forced to 511 on the sample after.
    struct Case {
        uint8_t reg80;
        int stepSize, samplesToSilence;
    };
    for (Case c : {Case{0x0D, 1, 504}, Case{0x0E, 2, 252}, Case{0x0F, 4, 126}}) {
        Rig rig(withRates(0xF0, c.reg80));
        rig.key(true);
        rig.step(3);
        ASSERT_EQ(rig.level(), 0);
        rig.key(false);
        rig.step();  // the release starts on the sample that sees the key off
        int rising = 0;
        uint16_t last = rig.level();
        for (int i = 0; i < 1000 && rig.level() < 504; ++i) {
            rig.step();
            EXPECT_EQ(rig.level() - last, c.stepSize);
            last = rig.level();
            ++rising;
        }
        EXPECT_EQ(rising, c.samplesToSilence) << "RR " << (c.reg80 & 15);
        rig.step();
        EXPECT_EQ(rig.level(), 511) << "RR " << (c.reg80 & 15);
    }
}

TEST(Opl2Envelope, SustainLevelEndsTheDecay) {
    struct Case {
        uint8_t reg80;
        uint16_t holdAt;
    };
    for (Case c : {Case{0x10, 16}, Case{0x80, 128}, Case{0xF0, 496}}) {
        Rig rig(withRates(0xFD, c.reg80));
        rig.key(true);
        rig.step(2000);
        EXPECT_EQ(rig.level(), c.holdAt);
        EXPECT_EQ(rig.stage(), EnvelopeStage::kSustain);
        rig.step(5000);
        EXPECT_EQ(rig.level(), c.holdAt);
    }
}

TEST(Opl2Envelope, LoweringSustainMidDecayRunsOnToSilence) {
    // The chip compares level/16 with SL for equality, so a target already
    // passed is never met.
    Rig rig(withRates(0xFD, 0x80));
    rig.key(true);
    rig.step(100);
    ASSERT_GT(rig.level(), 64);
    rig.chip.writeRegister(0x83, 0x40);
    rig.step(1000);
    EXPECT_EQ(rig.level(), 511);
    EXPECT_EQ(rig.stage(), EnvelopeStage::kDecay);
}

TEST(Opl2Envelope, PercussiveSoundKeepsFadingWhileKeyed) {
    Rig rig(withRates(0xF0, 0x0F, 0x01));  // EGT 0, SL 0, RR 15
    rig.key(true);
    rig.step(3);  // key-on, attack done, decay reaches sustain
    ASSERT_EQ(rig.stage(), EnvelopeStage::kSustain);
    int samples = 0;
    while (rig.level() < 504 && samples < 1000) {
        rig.step();
        ++samples;
    }
    EXPECT_EQ(samples, 126);
    rig.step();
    EXPECT_EQ(rig.level(), 511);
    EXPECT_EQ(rig.stage(), EnvelopeStage::kSustain);
}

TEST(Opl2Envelope, RateZeroFreezesTheLevel) {
    Rig attack(withRates(0x00));
    attack.key(true);
    attack.step(100000);
    EXPECT_EQ(attack.level(), 511);
    EXPECT_EQ(attack.stage(), EnvelopeStage::kAttack);

    Rig release(withRates(0xF0, 0x00));  // RR 0: the note never ends
    release.key(true);
    release.step(10);
    release.key(false);
    release.step(100000);
    EXPECT_EQ(release.level(), 0);
    EXPECT_EQ(release.stage(), EnvelopeStage::kRelease);
}

TEST(Opl2Envelope, RaisingAttackToFifteenMidAttackFreezesIt) {
    Rig rig(withRates(0x40));
    rig.key(true);
    rig.step(3000);
    uint16_t part = rig.level();
    ASSERT_LT(part, 511);
    ASSERT_GT(part, 0);
    rig.chip.writeRegister(0x63, 0xF0);
    rig.step(5000);
    EXPECT_EQ(rig.level(), part);
    EXPECT_EQ(rig.stage(), EnvelopeStage::kAttack);
    rig.key(false);
    rig.step();
    EXPECT_EQ(rig.stage(), EnvelopeStage::kRelease);
}

TEST(Opl2Envelope, KeyScaleRateAddsTheKeyScaleNumber) {
    // AR 1 with KSR at block 7 and F bit 9 set is rate 4 + 15 = 19, the same
    // as AR 4 without KSR at block 7 (4 * 4 + 3); NTS 1 reads F bit 8.
    struct Setup {
        const char* name;
        uint8_t reg20, reg60, noteSelect;
        int fNumber;
    };
    const Setup same[] = {
        {"AR 1, KSR, F bit 9", 0x31, 0x10, 0x00, 0x200},
        {"AR 1, KSR, NTS, F bit 8", 0x31, 0x10, 0x40, 0x100},
        {"AR 4, no KSR", 0x21, 0x40, 0x00, 0x200},
    };
    std::vector<std::vector<uint16_t>> traces;
    for (const Setup& s : same) {
        Rig rig(withRates(s.reg60, 0, s.reg20), {s.fNumber, 7}, s.noteSelect);
        rig.key(true);
        std::vector<uint16_t> trace;
        for (int i = 0; i < 12000; ++i) {
            rig.step();
            trace.push_back(rig.level());
        }
        EXPECT_EQ(trace.back(), 0) << s.name;
        traces.push_back(trace);
    }
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_EQ(traces[0], traces[2]);

    // Without KSR the same AR 1 at block 7 is only rate 7: far slower.
    Rig slow(withRates(0x10, 0, 0x21), {0x200, 7});
    EXPECT_GT(slow.attackSamples(200000), 4 * 12000);
}

}  // namespace
