// Rhythm mode: the five drums, their doubling and the bass drum's
// connection; when the late slots are heard, the noise sequence, the hi-hat's
// view of the cymbal.
#include <gtest/gtest.h>

#include <string>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

TEST(Opl2Rhythm, TomIsOneOperatorDoubled) {
    opl2::Chip chip = makeChip();
    setUpTom(chip, kPhaseStep64, OperatorSetup{});
    keyTom(chip, true);
    auto out = run(chip, 64);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 8168);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -8170);
}

TEST(Opl2Rhythm, DrumBitsKeyOnlyInRhythmMode) {
    opl2::Chip chip = makeChip();
    writeOperator(chip, kTomOffset, OperatorSetup{});
    writeChannelPitch(chip, 8, kPhaseStep64, false);
    chip.writeRegister(0xBD, 0x04);  // TOM bit without rhythm mode
    for (int16_t v : run(chip, 200)) ASSERT_EQ(v, 0);
    chip.writeRegister(0xBD, 0x24);
    EXPECT_GT(rms(run(chip, 200)), 1000);
    chip.writeRegister(0xBD, 0x04);  // leaving rhythm mode releases the drum
    run(chip, 1);
    EXPECT_EQ(chip.inspectOperator(kTomSlot).stage, opl2::EnvelopeStage::kRelease);
}

std::vector<int16_t> bassDrum(uint8_t c6, uint8_t modulatorLevel) {
    opl2::Chip chip = makeChip();
    chip.writeRegister(0xBD, 0x20);
    OperatorSetup mod;
    mod.reg40 = modulatorLevel;
    writeOperator(chip, 0x10, mod);
    writeOperator(chip, 0x13, OperatorSetup{});
    chip.writeRegister(0xC6, c6);
    writeChannelPitch(chip, 6, kPhaseStep64, false);
    chip.writeRegister(0xBD, 0x30);
    return run(chip, 640);
}

TEST(Opl2Rhythm, BassDrumWithConnectionOneIsItsCarrierOnly) {
    auto loudModulator = bassDrum(0x01, 0x00);
    auto quietModulator = bassDrum(0x01, 0x3F);
    EXPECT_EQ(loudModulator, quietModulator);  // modulator neither heard nor modulating
    EXPECT_EQ(*std::max_element(loudModulator.begin(), loudModulator.end()), 8168);
    // With FM the modulator bends the carrier; the output is still doubled.
    auto fm = bassDrum(0x00, 0x00);
    EXPECT_NE(fm, loudModulator);
    EXPECT_GT(*std::max_element(fm.begin(), fm.end()), 4084);
}

TEST(Opl2Rhythm, EveryDrumSounds) {
    struct Drum {
        const char* name;
        uint8_t bit;
        uint8_t offset;
    };
    const Drum drums[] = {
        {"BD", 0x10, 0x13}, {"SD", 0x08, 0x14}, {"TOM", 0x04, 0x12}, {"TC", 0x02, 0x15}, {"HH", 0x01, 0x11},
    };
    for (const Drum& d : drums) {
        opl2::Chip chip = makeChip();
        chip.writeRegister(0xBD, 0x20);
        for (uint8_t offset : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) writeOperator(chip, offset, OperatorSetup{});
        for (int ch = 6; ch < 9; ++ch) writeChannelPitch(chip, ch, {0x200, 5}, false);
        chip.writeRegister(0xBD, uint8_t(0x20 | d.bit));
        auto out = run(chip, 4000);
        EXPECT_GT(rms(out), 1000) << d.name;
        // Only the keyed drum's operators move.
        for (int slot : {12, 13, 14, 15, 16, 17}) {
            bool keyed = chip.inspectOperator(slot).stage != opl2::EnvelopeStage::kRelease;
            bool expected = slot == (d.offset - 2 * (d.offset >> 3)) || (d.bit == 0x10 && slot == 12);
            EXPECT_EQ(keyed, expected) << d.name << " slot " << slot;
        }
    }
}

TEST(Opl2Rhythm, SnareAndHiHatCarryNoise) {
    // With the hi-hat operator's phase held at 0 the snare plays phase 0 or
    // 256 and the hi-hat 0x34 or 0xD0, chosen by the noise bit alone.
    struct Drum {
        const char* name;
        uint8_t bit, offset;
        int16_t quiet, loud;
    };
    const Drum drums[] = {{"SD", 0x08, 0x14, 2 * 12, 2 * 4084}, {"HH", 0x01, 0x11, 2 * 1292, 2 * 3912}};
    for (const Drum& d : drums) {
        opl2::Chip chip = makeChip();
        chip.writeRegister(0xBD, 0x20);
        writeOperator(chip, 0x11, OperatorSetup{});
        writeOperator(chip, 0x14, OperatorSetup{});
        writeChannelPitch(chip, 7, {0, 0}, false);
        chip.writeRegister(0xBD, uint8_t(0x20 | d.bit));
        auto out = run(chip, 20001);
        int loud = 0, changes = 0;
        for (size_t i = 2; i < out.size(); ++i) {
            ASSERT_TRUE(out[i] == d.quiet || out[i] == d.loud) << d.name << " " << out[i];
            loud += out[i] == d.loud;
            changes += out[i] != out[i - 1];
        }
        EXPECT_NEAR(loud, 10000, 400) << d.name;
        EXPECT_NEAR(changes, 10000, 400) << d.name;
    }
}

// The last three slots, the carriers of channels 6-8 (in rhythm mode the
// bass drum, snare and cymbal), are added to the output a sample after the
// others; measured on a die-level model, over a whole song and from single
// notes. Keyed before sample 100, an operator on time is first heard in
// sample 101, a late one in 102.
TEST(Opl2Rhythm, FirstSampleAfterAKeyOnPerSlot) {
    struct Case {
        const char* name;
        bool rhythm;
        uint8_t heard;        // the operator set up to sound
        uint8_t partner;      // its channel's other operator, kept silent
        int channel;          // whose F-number and KEY-ON; its FB/CON byte
        uint8_t c0, keyBits;  // drum bit to key with, or 0 for KEY-ON
        bool late;
    };
    const Case cases[] = {
        {"channel 0 carrier", false, 0x03, 0x00, 0, 0x00, 0, false},
        {"channel 6 carrier", false, 0x13, 0x10, 6, 0x00, 0, true},
        {"channel 8 carrier", false, 0x15, 0x12, 8, 0x00, 0, true},
        {"channel 8 modulator, additive", false, 0x12, 0x15, 8, 0x01, 0, false},
        {"bass drum", true, 0x13, 0x10, 6, 0x00, opl2::kBassDrumKey, true},
        {"snare", true, 0x14, 0x11, 7, 0x00, opl2::kSnareKey, true},
        {"cymbal", true, 0x15, 0x12, 8, 0x00, opl2::kCymbalKey, true},
        {"hi-hat", true, 0x11, 0x14, 7, 0x00, opl2::kHiHatKey, false},
        {"tom", true, 0x12, 0x15, 8, 0x00, opl2::kTomKey, false},
    };
    for (const Case& c : cases) {
        opl2::Chip chip = makeChip();
        if (c.rhythm) chip.writeRegister(0xBD, opl2::kRhythmMode);
        OperatorSetup silent;
        silent.reg60 = 0x00;  // never attacks
        silent.regE0 = 0x01;  // half sine: not even the -1 of a negative zero
        writeOperator(chip, c.heard, OperatorSetup{});
        writeOperator(chip, c.partner, silent);
        chip.writeRegister(uint8_t(0xC0 + c.channel), c.c0);
        for (int ch : {c.channel, 7, 8}) writeChannelPitch(chip, ch, kPhaseStep64, false);
        run(chip, 100);
        if (c.keyBits) chip.writeRegister(0xBD, uint8_t(opl2::kRhythmMode | c.keyBits));
        else writeChannelPitch(chip, c.channel, kPhaseStep64, true);
        auto out = run(chip, 3);  // samples 100, 101, 102
        EXPECT_EQ(out[0], 0) << c.name;
        EXPECT_EQ(out[1] == 0, c.late) << c.name << ": " << out[1];
        EXPECT_NE(out[2], 0) << c.name;
    }
}

TEST(Opl2Rhythm, LateCarriersAreDoubledByTheRhythmBitOfTheSampleTheyJoin) {
    // Channel 8's carrier playing as a melodic additive voice; rhythm mode
    // switched on before sample 1000 (its KEY-ON holds the cymbal's operator).
    // Sample 1000 hears the carrier's melodic sample 999, doubled already.
    auto render = [](bool switchOn) {
        opl2::Chip chip = makeChip();
        OperatorSetup silent;
        silent.reg60 = 0x00;
        silent.regE0 = 0x01;
        writeOperator(chip, 0x15, OperatorSetup{});
        writeOperator(chip, 0x12, silent);
        chip.writeRegister(0xC8, 0x01);
        writeChannelPitch(chip, 8, {0x155, 4}, true);
        auto before = run(chip, 1000);
        if (switchOn) chip.writeRegister(0xBD, opl2::kRhythmMode);
        auto after = run(chip, 2);
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    auto melodic = render(false), switched = render(true);
    ASSERT_NE(melodic[1000], 0);
    EXPECT_EQ(switched[999], melodic[999]);
    EXPECT_EQ(switched[1000], 2 * melodic[1000]);
}

TEST(Opl2Rhythm, NoiseFollowsTheChipsSequence) {
    // The noise register is the 23-bit x^23 + x^9 + 1 LFSR shifted once per
    // slot, 18 times a sample; one bit a sample of that sequence obeys
    // u[n] = u[n-1] ^ u[n-8] ^ u[n-9] ^ u[n-23] (its 18-fold decimation:
    // Berlekamp-Massey on the sequence, and on a die-level model's snare).
    // The mirrored shift runs the sequence backwards and fails it. With
    // the hi-hat operator's phase held at 0 the snare plays phase 256 on a
    // noise bit of 1, else 0; the hi-hat 0xD0 or 0x34.
    struct Drum {
        const char* name;
        uint8_t bit, offset;
        int16_t onOne;
    };
    for (const Drum& d :
         {Drum{"snare", opl2::kSnareKey, 0x14, 2 * 4084}, Drum{"hi-hat", opl2::kHiHatKey, 0x11, 2 * 3912}}) {
        opl2::Chip chip = makeChip();
        chip.writeRegister(0xBD, opl2::kRhythmMode);
        writeOperator(chip, d.offset, OperatorSetup{});
        writeChannelPitch(chip, 7, {0, 0}, false);
        chip.writeRegister(0xBD, uint8_t(opl2::kRhythmMode | d.bit));
        auto out = run(chip, 3000);
        std::vector<int> u;
        for (size_t i = 3; i < out.size(); ++i) u.push_back(out[i] == d.onOne);
        int ones = 0;
        for (size_t n = 23; n < u.size(); ++n) {
            ASSERT_EQ(u[n], u[n - 1] ^ u[n - 8] ^ u[n - 9] ^ u[n - 23]) << d.name << " sample " << n;
            ones += u[n];
        }
        EXPECT_NEAR(ones, int(u.size()) / 2, 150) << d.name;
    }
}

TEST(Opl2Rhythm, HiHatReadsTheCymbalPhaseLatchedInRhythmMode) {
    // With the hi-hat operator's phase at 0 its half is X = t3 | t5, from
    // bits of the cymbal operator's phase t: the hi-hat is negative when X
    // is 1. Its slot comes before the cymbal's, so it reads the cymbal's
    // phase as latched at the cymbal slot of the last sample in rhythm mode
    // (0 after reset), not the live one; measured on a die-level model.
    // Channel 8 at F 0x100, block 3, MULT x0.5: the cymbal's phase index in
    // sample n is n - 1.
    opl2::Chip chip = makeChip();
    writeOperator(chip, 0x11, OperatorSetup{});
    writeChannelPitch(chip, 7, {0, 0}, true);  // the hi-hat keyed by its channel
    chip.writeRegister(0x35, 0x20);            // cymbal operator: MULT x0.5
    run(chip, 1);
    writeChannelPitch(chip, 8, {0x100, 3}, false);
    auto sign = [&](int count) {
        std::string s;
        for (int16_t v : run(chip, size_t(count))) s += v < 0 ? '-' : '+';
        return s;
    };
    sign(40);
    chip.writeRegister(0xBD, opl2::kRhythmMode);  // sample 41
    // 41 reads the reset latch (0): +; 42 reads t = 40 (t3): -.
    EXPECT_EQ(sign(2), "+-");
    sign(17);
    chip.writeRegister(0xBD, 0x00);  // sample 60: the latch keeps t = 58
    sign(140);
    chip.writeRegister(0xBD, opl2::kRhythmMode);  // sample 200
    // 200 reads t = 58 (t3, t5): - where the live t = 198 would give +;
    // 201 reads t = 199: +.
    EXPECT_EQ(sign(2), "-+");
}

}  // namespace
