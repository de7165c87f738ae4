// Envelope generator: rate schedule, attack curve, decay, sustain, release
// and key scaling, measured on channel 0's carrier.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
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

// The level after each sample on which it changes, from a key-on written
// before sample `keyOnSample`; the key-on's own instant attack is left out.
struct Step {
    uint64_t sample;  // whose envelope pass took the step (heard from the next)
    int level;
};
bool operator==(const Step& a, const Step& b) { return a.sample == b.sample && a.level == b.level; }
std::ostream& operator<<(std::ostream& os, const Step& s) { return os << "{" << s.sample << ", " << s.level << "}"; }

std::vector<Step> levelSteps(Rig& rig, uint64_t keyOnSample, size_t count,
                             std::function<void(Rig&, uint64_t)> beforeSample = nullptr) {
    rig.step(size_t(keyOnSample - rig.chip.samplesGenerated()));
    rig.key(true);
    rig.step();
    std::vector<Step> steps;
    int last = rig.level();
    while (steps.size() < count && rig.chip.samplesGenerated() < keyOnSample + 300000) {
        uint64_t sample = rig.chip.samplesGenerated();
        if (beforeSample) beforeSample(rig, sample);
        rig.step();
        if (rig.level() != last) steps.push_back({sample, rig.level()});
        last = rig.level();
    }
    return steps;
}

// Where the steps fall. Expected values: the documented schedule (a global
// counter of EG ticks, the odd samples; rates below 48 step on ticks by the
// count's trailing zeros, faster ones by a pattern on its low two bits),
// with the count each tick reads being the one latched at the tick before:
// on sample s that is s/2 - 1. Each table was checked sample for sample
// against a die-level model, the level read back from its output.
TEST(Opl2Envelope, DecayStepsFallWhereTheLatchedCounterSays) {
    struct Case {
        const char* name;
        uint8_t reg60;
        int block;
        uint64_t keyOn;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Rate 4: count 1024 (10 trailing zeros), then every 2048 ticks.
        {"DR 1", 0xF1, 0, 100, {{2051, 1}, {6147, 2}}},
        // Rate 20 (6 trailing zeros), keyed later in the cycle.
        {"DR 5", 0xF5, 0, 1000, {{1155, 1}, {1411, 2}, {1667, 3}}},
        // Rate 13 (rate_lo 1): 8 or 10 trailing zeros.
        {"DR 3, block 2", 0xF3, 2, 100, {{515, 1}, {1539, 2}, {2051, 3}, {2563, 4}}},
        // Rate 49: every count of 0 mod 4 steps on both its samples, the
        // others on the tick only.
        {"DR 12, block 2", 0xFC, 2, 1003, {{1005, 1}, {1007, 2}, {1009, 3}, {1010, 4}, {1011, 5}, {1013, 6}}},
        // Rate 53: +1 a sample, +2 on both samples of a count of 0 mod 4;
        // one sample later in the cycle moves the pair.
        {"DR 13, block 2", 0xFD, 2, 100, {{102, 1}, {103, 2}, {104, 3}, {105, 4}, {106, 6}, {107, 8}, {108, 9}}},
        {"DR 13, block 2, keyed a sample later",
         0xFD,
         2,
         101,
         {{103, 1}, {104, 2}, {105, 3}, {106, 5}, {107, 7}, {108, 8}}},
    };
    for (const Case& c : cases) {
        Rig rig(withRates(c.reg60, 0xF0), {0x100, c.block});
        EXPECT_EQ(levelSteps(rig, c.keyOn, c.steps.size()), c.steps) << c.name;
    }
}

TEST(Opl2Envelope, AttackStepsFallWhereTheLatchedCounterSays) {
    // AR 13 at block 2 (rate 53): class 1 or 2 by the same pattern, each
    // step L -= ceil((L + 1) / 8) or ceil((L + 1) / 4). Derived as above.
    Rig rig(withRates(0xD0), {0x100, 2});
    const std::vector<Step> expected = {{101, 447}, {102, 391}, {103, 342}, {104, 299}, {105, 261}, {106, 195},
                                        {107, 146}, {108, 127}, {109, 111}, {110, 97},  {111, 84},  {112, 73},
                                        {113, 63},  {114, 47},  {115, 35},  {116, 30},  {117, 26},  {118, 22},
                                        {119, 19},  {120, 16},  {121, 13},  {122, 9},   {123, 6},   {124, 5},
                                        {125, 4},   {126, 3},   {127, 2},   {128, 1},   {129, 0}};
    EXPECT_EQ(levelSteps(rig, 100, expected.size()), expected);
}

TEST(Opl2Envelope, ARateChangedMidNoteTakesItsNextDueStep) {
    // The counter runs on: a new rate steps where its own schedule falls,
    // nothing restarts. Derived as above; checked against a die-level model.
    struct Case {
        const char* name;
        uint8_t reg60, changedTo;
        uint64_t at;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"DR 13 to DR 1",
         0xFD,
         0xF1,
         110,
         {{102, 1}, {103, 2}, {104, 3}, {105, 4}, {106, 5}, {107, 6}, {108, 7}, {109, 8}, {2051, 9}}},
        {"DR 1 to DR 9", 0xF1, 0xF9, 3000, {{2051, 1}, {3003, 2}, {3019, 3}}},
    };
    for (const Case& c : cases) {
        Rig rig(withRates(c.reg60, 0xF0));
        auto change = [&](Rig& r, uint64_t sample) {
            if (sample == c.at) r.chip.writeRegister(0x63, c.changedTo);
        };
        EXPECT_EQ(levelSteps(rig, 100, c.steps.size(), change), c.steps) << c.name;
    }
}

TEST(Opl2Envelope, KeyOffTakesTheStepOfTheStageItLeaves) {
    // On the sample that sees the key off the level still takes that
    // sample's step at the rate of the stage it leaves; an attack takes none.
    // Release rate 0 holds whatever results. DR 9 and RR 9 step on samples
    // 16k + 11, AR 10 on 8k + 7 (block 0). Measured on a die-level model.
    struct Case {
        const char* name;
        uint8_t reg20, reg60, reg80;
        uint64_t keyOff;
        int delta;  // level after the key-off sample minus before
    };
    const Case cases[] = {
        {"decay, step due", 0x21, 0xF9, 0xF0, 1003, +1},
        {"decay, none due", 0x21, 0xF9, 0xF0, 1004, 0},
        {"percussive sustain, step due", 0x01, 0xF0, 0x09, 1003, +1},
        {"attack, step due", 0x21, 0xA0, 0x00, 311, 0},
    };
    for (const Case& c : cases) {
        Rig rig(withRates(c.reg60, c.reg80, c.reg20));
        rig.key(true);
        rig.step(size_t(c.keyOff));
        int before = rig.level();
        ASSERT_NE(rig.stage(), EnvelopeStage::kRelease) << c.name;
        if (c.reg80 == 0xF0 || c.reg80 == 0x00) rig.chip.writeRegister(0x83, uint8_t(c.reg80 & 0xF0));  // RR 0
        rig.key(false);
        rig.step();
        EXPECT_EQ(rig.level() - before, c.delta) << c.name;
        EXPECT_EQ(rig.stage(), EnvelopeStage::kRelease) << c.name;
    }
}

TEST(Opl2Envelope, SilenceIsForcedOnTheSampleAfterTheSilentZone) {
    // AR 4 with KSR at block 6 (rate 28) reaches 342; released at RR 15 it
    // climbs 4 a sample to 506, which is forced to 511 only on the sample
    // after. A key-on then attacks from 506 (506 - 64 = 442), a sample later
    // from 511 (447). Measured on a die-level model.
    for (auto [keyOnAgain, firstStep] : {std::pair{343, 442}, std::pair{344, 447}}) {
        Rig rig(withRates(0x40, 0x0F, 0x31), {0x100, 6});
        rig.step(100);
        rig.key(true);
        rig.step(201);
        ASSERT_EQ(rig.level(), 342);
        rig.key(false);
        rig.step(42);
        ASSERT_EQ(rig.level(), 506);
        rig.step(size_t(keyOnAgain - 343));
        rig.key(true);
        int level = rig.level();
        while (rig.level() == level) rig.step();
        EXPECT_EQ(rig.level(), firstStep) << "key-on at " << keyOnAgain;
    }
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

TEST(Opl2Envelope, NoteSelectReachesAChannelAtItsNextFNumberWrite) {
    // The key-scale number is worked out when the F-number or block is
    // written: NTS set mid-note leaves the rate alone until then (measured
    // on a die-level model). AR 4 with KSR at block 3, F 0x100: rate 22
    // with NTS 0 (F bit 9), 23 with NTS 1 (F bit 8).
    auto trace = [](uint8_t noteSelectFirst, bool setLater, bool rewrite) {
        Rig rig(withRates(0x40, 0, 0x31), {0x100, 3}, noteSelectFirst);
        rig.key(true);
        std::vector<uint16_t> levels;
        for (int i = 0; i < 2000; ++i) {
            if (i == 200 && setLater) rig.chip.writeRegister(0x08, 0x40);
            if (i == 300 && rewrite) rig.chip.writeRegister(0xA0, 0x00);  // the same F-number again
            rig.step();
            levels.push_back(rig.level());
        }
        return levels;
    };
    const auto plain = trace(0x00, false, false);
    EXPECT_EQ(trace(0x00, true, false), plain);
    const auto rewritten = trace(0x00, true, true);
    EXPECT_NE(rewritten, plain);
    // From the rewrite on it steps where NTS 1 from the start does (seen
    // while both still attack).
    const auto selected = trace(0x40, false, false);
    ASSERT_GT(selected.back(), 0);
    std::set<int> plainSteps, rewrittenSteps, selectedSteps;
    for (size_t i = 301; i < plain.size(); ++i) {
        if (plain[i] != plain[i - 1]) plainSteps.insert(int(i));
        if (rewritten[i] != rewritten[i - 1]) rewrittenSteps.insert(int(i));
        if (selected[i] != selected[i - 1]) selectedSteps.insert(int(i));
    }
    EXPECT_EQ(rewrittenSteps, selectedSteps);
    EXPECT_NE(rewrittenSteps, plainSteps);
}

}  // namespace
