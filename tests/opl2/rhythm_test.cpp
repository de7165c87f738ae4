// Rhythm mode: the five drums, their doubling and the bass drum's connection.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

TEST(Opl2Rhythm, TomIsOneOperatorDoubled) {
    opl2::Chip chip = makeChip();
    setUpTom(chip, kPhaseStep64, OperatorSetup{});
    keyTom(chip, true);
    // Four full cycles of 16 samples. The extremes are twice 4084 and twice -4085; the negative
    // half is a ones' complement, hence one further from zero.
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
    // The tom bit was already set, so switching rhythm mode on is what keys the drum here. The
    // next write keeps that bit too, so only leaving the mode can cause the release.
    chip.writeRegister(0xBD, 0x24);
    EXPECT_GT(rms(run(chip, 200)), 1000);
    chip.writeRegister(0xBD, 0x04);  // leaving rhythm mode releases the drum
    run(chip, 1);
    EXPECT_EQ(chip.inspectOperator(kTomSlot).stage, opl2::EnvelopeStage::kRelease);
}

// Plays channel 6 as the bass drum, with its modulator at offset 0x10 and its carrier at 0x13.
// Both operators and the pitch are written before 0x30 (rhythm mode plus the bass drum bit) keys
// them together. A modulatorLevel of 0 is loudest and 0x3F quietest.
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
    // More than 4084 can't come from a single undoubled carrier, so this shows the doubling under
    // FM as well.
    EXPECT_GT(*std::max_element(fm.begin(), fm.end()), 4084);
}

TEST(Opl2Rhythm, EveryDrumSounds) {
    struct Drum {
        const char* name;
        uint8_t bit;
        uint8_t offset;
    };
    // The bass drum's row names its carrier; its modulator, slot 12, is handled separately in the
    // slot check below.
    const Drum drums[] = {
        {"BD", 0x10, 0x13}, {"SD", 0x08, 0x14}, {"TOM", 0x04, 0x12}, {"TC", 0x02, 0x15}, {"HH", 0x01, 0x11},
    };
    for (const Drum& d : drums) {
        opl2::Chip chip = makeChip();
        chip.writeRegister(0xBD, 0x20);
        // The six operators get the same settings, so differences between them can come only from
        // the key bits.
        for (uint8_t offset : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) writeOperator(chip, offset, OperatorSetup{});
        for (int ch = 6; ch < 9; ++ch) writeChannelPitch(chip, ch, {0x200, 5}, false);
        chip.writeRegister(0xBD, uint8_t(0x20 | d.bit));
        auto out = run(chip, 4000);
        EXPECT_GT(rms(out), 1000) << d.name;
        // Only the keyed drum's operators move.
        for (int slot : {12, 13, 14, 15, 16, 17}) {
            bool keyed = chip.inspectOperator(slot).stage != opl2::EnvelopeStage::kRelease;
            // Offsets skip two numbers after every six operators, so the slot is the offset less
            // two per group of eight: 0x13 is 19 - 2 * 2 = 15, and 0x11 is 17 - 4 = 13. The bass
            // drum alone keys a second operator.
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
    // These are the doubled outputs of the two phases each drum can reach. The snare's 12 and 4084
    // are the sine at phases 0 and 256, the same values the table tests expect.
    const Drum drums[] = {{"SD", 0x08, 0x14, 2 * 12, 2 * 4084}, {"HH", 0x01, 0x11, 2 * 1292, 2 * 3912}};
    for (const Drum& d : drums) {
        opl2::Chip chip = makeChip();
        chip.writeRegister(0xBD, 0x20);
        writeOperator(chip, 0x11, OperatorSetup{});
        writeOperator(chip, 0x14, OperatorSetup{});
        // F-number 0 gives an increment of 0, which is what holds the phase still.
        writeChannelPitch(chip, 7, {0, 0}, false);
        chip.writeRegister(0xBD, uint8_t(0x20 | d.bit));
        auto out = run(chip, 20001);
        int loud = 0, changes = 0;
        // Starts at 2 so that neither the sample nor the one it is compared with is the key-on
        // sample, which still plays the old state.
        for (size_t i = 2; i < out.size(); ++i) {
            ASSERT_TRUE(out[i] == d.quiet || out[i] == d.loud) << d.name << " " << out[i];
            loud += out[i] == d.loud;
            changes += out[i] != out[i - 1];
        }
        // Of 19999 samples about half should be loud, and 400 is more than five standard
        // deviations for a fair coin. The count of changes is needed too: a bit that merely
        // alternated would pass the first check but change nearly 20000 times.
        EXPECT_NEAR(loud, 10000, 400) << d.name;
        EXPECT_NEAR(changes, 10000, 400) << d.name;
    }
}

}  // namespace
