// Two-operator channels: feedback, connection, key on and off, muting and
// the saturating sum.
#include <gtest/gtest.h>

#include <cmath>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;
using opl2::EnvelopeStage;

// F 512, block 5, MULT 1: increment 8192, exactly 64 samples a cycle, so
// harmonics fall on whole DFT bins.
constexpr Pitch kPeriod64 = {512, 5};

// Channel 0 additive (CON 1) with the carrier held silent (AR 0): the mix is
// the feedback modulator alone.
std::vector<int16_t> feedbackTone(int feedback) {
    opl2::Chip chip = makeChip();
    writeOperator(chip, 0x00, OperatorSetup{});
    OperatorSetup silent;
    silent.reg60 = 0x00;
    silent.reg40 = 0x3F;
    writeOperator(chip, 0x03, silent);
    chip.writeRegister(0xC0, uint8_t((feedback << 1) | 1));
    writeChannelPitch(chip, 0, kPeriod64, true);
    return run(chip, 64 * 80);
}

TEST(Opl2Channel, FeedbackHarmonicsFollowSelfModulationTheory) {
    // A sine fed back into its own phase, y = sin(t + b*y), is Kepler's
    // equation: harmonic n has amplitude 2 J_n(n b) / (n b). The chip feeds
    // back (o[n-1] + o[n-2]) / 2^(9-FB) phase units, so b = 2*4084/2^(9-FB)
    // units of 2*pi/1024.
    for (int fb = 1; fb <= 3; ++fb) {
        auto y = feedbackTone(fb);
        double b = 2.0 * 4084 / std::pow(2.0, 9 - fb) * 2 * std::numbers::pi / 1024;
        auto amplitude = [&](int n) { return 2 * std::cyl_bessel_j(n, n * b) / (n * b); };
        size_t from = 64 * 8, n = 64 * 64;
        double h1 = binMagnitude(y, from, n, 64);
        double h2 = binMagnitude(y, from, n, 128);
        double h3 = binMagnitude(y, from, n, 192);
        EXPECT_NEAR(decibels(h2 / h1), decibels(amplitude(2) / amplitude(1)), 0.5) << "FB " << fb;
        EXPECT_NEAR(decibels(h3 / h1), decibels(amplitude(3) / amplitude(1)), 1.5) << "FB " << fb;
    }
    // FB 0 is exactly no feedback: only the tables' own small distortion.
    auto pure = feedbackTone(0);
    double h1 = binMagnitude(pure, 512, 4096, 64);
    EXPECT_LT(decibels(binMagnitude(pure, 512, 4096, 128) / h1), -50);
    EXPECT_NEAR(h1, 4084, 60);
}

TEST(Opl2Channel, ConnectionChoosesFmOrBothOperators) {
    auto render = [](uint8_t c0, uint8_t modulatorLevel) {
        opl2::Chip chip = makeChip();
        OperatorSetup mod;
        mod.reg40 = modulatorLevel;
        writeOperator(chip, 0x00, mod);
        writeOperator(chip, 0x03, OperatorSetup{});
        chip.writeRegister(0xC0, c0);
        writeChannelPitch(chip, 0, kPeriod64, true);
        return run(chip, 64 * 20);
    };
    // Additive: the sum of two equal sines is twice one.
    auto both = render(0x01, 0x00);
    EXPECT_NEAR(binMagnitude(both, 128, 1024, 16), 2 * 4084, 80);
    // FM with a loud modulator: phase modulation keeps the power of one sine
    // but moves it out of the fundamental.
    auto fm = render(0x00, 0x00);
    EXPECT_LT(binMagnitude(fm, 128, 1024, 16), 0.5 * 4084);
    EXPECT_NEAR(rms(fm, 128), 4084 / std::sqrt(2.0), 150);
    // FM with the modulator near silent: the carrier is almost a pure sine.
    auto quiet = render(0x00, 0x3F);
    EXPECT_NEAR(binMagnitude(quiet, 128, 1024, 16), 4084, 80);
}

struct ChannelRig {
    opl2::Chip chip = makeChip();
    explicit ChannelRig(OperatorSetup s = {}) {
        writeOperator(chip, 0x00, s);
        writeOperator(chip, 0x03, s);
        chip.writeRegister(0xC0, 0x01);
    }
    void key(bool on, Pitch p = {577, 4}) { writeChannelPitch(chip, 0, p, on); }
    opl2::OperatorView carrier() const { return chip.inspectOperator(kCarrierSlot); }
};

TEST(Opl2Channel, KeyOnWhileSoundingDoesNotRetrigger) {
    OperatorSetup s;
    s.reg60 = 0xF4;
    s.reg80 = 0x80;
    ChannelRig rig(s);
    rig.key(true);
    run(rig.chip, 3000);
    auto before = rig.carrier();
    rig.key(true, {600, 4});  // new pitch, key still on
    run(rig.chip, 1);
    auto after = rig.carrier();
    EXPECT_EQ(after.stage, before.stage);
    EXPECT_EQ(after.phase, (before.phase + after.phaseIncrement) & 0x7FFFF);
}

TEST(Opl2Channel, KeyOffReleasesFromTheCurrentLevelAndKeepsThePhase) {
    OperatorSetup s;
    s.reg60 = 0xF8;
    s.reg80 = 0x37;
    ChannelRig rig(s);
    rig.key(true);
    run(rig.chip, 5000);
    auto held = rig.carrier();
    ASSERT_EQ(held.envelopeLevel, 48);
    rig.key(false);
    run(rig.chip, 1);
    auto released = rig.carrier();
    EXPECT_EQ(released.stage, EnvelopeStage::kRelease);
    EXPECT_EQ(released.envelopeLevel, 48);
    EXPECT_EQ(released.phase, (held.phase + held.phaseIncrement) & 0x7FFFF);
    run(rig.chip, 4000);
    EXPECT_GT(rig.carrier().envelopeLevel, 48);
}

TEST(Opl2Channel, KeyOffAndOnBetweenTwoSamplesRestartsTheNote) {
    // The driver writes key-off and key-on back to back; on the chip the
    // write delay lets it see both.
    OperatorSetup s;
    s.reg60 = 0xF8;
    s.reg80 = 0x37;
    ChannelRig rig(s);
    rig.key(true);
    run(rig.chip, 5000);
    rig.key(false);
    rig.key(true);
    run(rig.chip, 1);
    EXPECT_EQ(rig.carrier().stage, EnvelopeStage::kRelease);
    run(rig.chip, 1);  // key-on sample: attack, phase cleared plus one step
    auto restarted = rig.carrier();
    EXPECT_EQ(restarted.stage, EnvelopeStage::kAttack);
    EXPECT_EQ(restarted.phase, restarted.phaseIncrement);
    run(rig.chip, 1);
    EXPECT_EQ(rig.carrier().envelopeLevel, 0);
}

TEST(Opl2Channel, KeyOnAndOffBetweenTwoSamplesStillStartsTheNote) {
    ChannelRig rig;
    rig.key(true);
    rig.key(false);
    run(rig.chip, 1);
    EXPECT_EQ(rig.carrier().stage, EnvelopeStage::kAttack);
    run(rig.chip, 1);
    EXPECT_EQ(rig.carrier().stage, EnvelopeStage::kRelease);
}

TEST(Opl2Channel, ReleasedChannelsAddExactlyNothing) {
    OperatorSetup s;
    s.reg80 = 0x0F;  // fast release
    ChannelRig rig(s);
    rig.key(true);
    run(rig.chip, 500);
    rig.key(false);
    run(rig.chip, 500);
    for (int16_t v : run(rig.chip, 2000)) ASSERT_EQ(v, 0);
    // A fresh chip is silent too.
    opl2::Chip fresh;
    for (int16_t v : run(fresh, 2000)) ASSERT_EQ(v, 0);
}

TEST(Opl2Channel, AttackStuckAtSilenceLeavesTheNegativeZeroResidue) {
    // AR 0: keyed but never rising. Not muted, so the sine's negative half
    // adds -1 per operator.
    OperatorSetup s;
    s.reg60 = 0x00;
    ChannelRig rig(s);
    rig.key(true, kPeriod64);
    auto out = run(rig.chip, 640);
    int minusTwo = 0;
    for (int16_t v : out) {
        ASSERT_TRUE(v == 0 || v == -1 || v == -2) << v;
        minusTwo += v == -2;
    }
    EXPECT_GT(minusTwo, 200);
}

TEST(Opl2Channel, NineLoudChannelsSaturate) {
    for (bool dac : {false, true}) {
        opl2::Chip chip = makeChip();
        chip.setDacTruncation(dac);
        for (int ch = 0; ch < 9; ++ch) {
            uint8_t mod = uint8_t(ch / 3 * 8 + ch % 3);
            writeOperator(chip, mod, OperatorSetup{});
            writeOperator(chip, uint8_t(mod + 3), OperatorSetup{});
            chip.writeRegister(uint8_t(0xC0 + ch), 0x01);  // 18 operators in phase
            writeChannelPitch(chip, ch, kPeriod64, true);
        }
        auto out = run(chip, 640);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), dac ? 32704 : 32767);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
    }
}

}  // namespace
