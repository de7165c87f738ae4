// The OPL2 driver: pitch scale, register writes with their waits, the
// presence probe and reset, instrument upload, volume scaling.
#include "tests/music/music_test_support.h"

namespace musictest {
namespace {

// These tests call the driver functions directly, without startMusic or ticks, and compare what
// reaches the port log.
class DriverTest : public PlayerTest {
protected:
    // The driver on a module with instruments 1 (additive) and 2 (FM), no
    // music started.
    void SetUp() override {
        // The base set-up comes first: it makes the machine current and resets the player's
        // globals and state_, and the pointers stored below have to come after that.
        PlayerTest::SetUp();
        bytes_ = ModuleBuilder::oneChannel(0, {}).instrument(1, kOrgan).instrument(2, kFmBass).bytes();
        // module_ points into bytes_, so bytes_ has to be filled first and left unchanged while
        // the driver uses the module.
        module_ = {bytes_.data(), uint16_t(bytes_.size())};
        music.module = &module_;
        music.state = &state_;
    }
    // Covers everything since the port log was last cleared, so a test that loops over cases
    // clears the log before each call.
    std::vector<RegWrite> writes() const { return registerWrites(machine_.portLog()); }
};

// A pitch is 344 steps per octave plus the note's place in the octave, which is 1 for note 1, 21
// for note 2 and 305 for note 12. Note 10 in octave 3 gives 3 * 344 + 235 = 1267.
TEST(NoteToPitch, Table) {
    struct Case {
        uint8_t note, octave;
        int pitch;
    } cases[] = {
        {1, 0, 1},    {1, 4, 1377},  {12, 7, 2713}, {10, 3, 1267},
        {2, 4, 1397}, {5, 4, 1466},  {1, 8, 1},  // the octave is taken AND 7
        {0, 0, 1},                               // outside 1..12: the nearest note
        {13, 0, 305}, {15, 7, 2713},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(noteToPitch(c.note, c.octave), c.pitch) << "note " << int(c.note) << " octave " << int(c.octave);
    }
}

// The clamped pitch divided by 344 is the block, and the remainder plus 342 is the F-number. For
// 1377 that is block 4 with remainder 1, so F is 343 = 0x157: 0x57 goes to the low register, and
// key-on 0x20, block 4 << 2 and the high bit 1 make 0x31.
TEST_F(DriverTest, WritePitchClampsAndSplitsIntoBlockAndFNumber) {
    struct Case {
        uint8_t channel;
        int16_t pitch;
        RegWrite low, high;
    } cases[] = {
        {0, 344, {0xA0, 0x56}, {0xB0, 0x25}},   // block 1, F 342
        {0, 343, {0xA0, 0xAD}, {0xB0, 0x22}},   // block 0, F 685
        {0, -5, {0xA0, 0x56}, {0xB0, 0x21}},    // below 0: pitch 0
        {0, 3000, {0xA0, 0x87}, {0xB0, 0x3E}},  // above 2713: block 7, F 647
        {0, 2713, {0xA0, 0x87}, {0xB0, 0x3E}}, {8, 1377, {0xA8, 0x57}, {0xB8, 0x31}},
    };
    for (const auto& c : cases) {
        machine_.clearPortLog();
        writePitch(c.channel, c.pitch);
        EXPECT_EQ(writes(), (std::vector<RegWrite>{c.low, c.high})) << "pitch " << c.pitch;
    }
}

// The chip needs a short pause after an index write and a longer one after a data write, and the
// status reads provide the delay. One write therefore costs 1 + 6 + 1 + 22 = 30 port accesses.
TEST_F(DriverTest, OplWriteWaitsSixAndTwentyTwoStatusReads) {
    oplWrite(0x20, 0xC1);
    const auto& log = machine_.portLog();
    ASSERT_EQ(log.size(), 30u);
    EXPECT_TRUE(log[0].isWrite && log[0].port == 0x388 && log[0].value == 0x20);
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(!log[i].isWrite && log[i].port == 0x388) << i;
    EXPECT_TRUE(log[7].isWrite && log[7].port == 0x389 && log[7].value == 0xC1);
    for (int i = 8; i < 30; ++i) EXPECT_TRUE(!log[i].isWrite && log[i].port == 0x388) << i;
}

TEST_F(DriverTest, DetectAndResetProbesThenWritesEveryRegister) {
    detectAndReset();
    EXPECT_TRUE(music.driver.synthPresent);
    const auto& log = machine_.portLog();
    ASSERT_GE(log.size(), 3u);
    // The probe: index 2 and data 1 back to back, then one status read.
    EXPECT_TRUE(log[0].isWrite && log[0].port == 0x388 && log[0].value == 0x02);
    EXPECT_TRUE(log[1].isWrite && log[1].port == 0x389 && log[1].value == 0x01);
    EXPECT_TRUE(!log[2].isWrite && log[2].port == 0x388);
    const auto w = writes();
    ASSERT_EQ(w.size(), 1u + 256u);
    EXPECT_EQ(w[0], (RegWrite{0x02, 0x01}));
    // The probe's write sits at index 0, so from 1 on the index in w equals the register number.
    // Registers 0x40 to 0x5F hold the operator levels, where 0x3F is the greatest attenuation, so
    // the reset leaves the operators silent instead of at full level.
    for (int reg = 0x01; reg <= 0xFF; ++reg) {
        const uint8_t expected = reg >= 0x40 && reg <= 0x5F ? 0x3F : 0x00;
        EXPECT_EQ(w[reg], (RegWrite{uint8_t(reg), expected}));
    }
    // Register 1 was cleared in the sweep and is written once more at the end; bit 0x20 enables
    // the waveform selection that the E0 registers depend on.
    EXPECT_EQ(w.back(), (RegWrite{0x01, 0x20}));
    // The probe's three accesses have no waits. The 255 registers of the sweep and the last write
    // to register 1 cost 30 accesses each.
    EXPECT_EQ(log.size(), 3u + 256u * 30u);
}

class NoSynthDriverTest : public PlayerTest {
protected:
    NoSynthDriverTest() : PlayerTest(false) {}
};

// The driver has to stop after the probe's three accesses; a reset would add 256 * 30 more. The
// status read gives 0xFF because no chip answers at the port.
TEST_F(NoSynthDriverTest, DetectWithoutChipOnlyProbes) {
    detectAndReset();
    EXPECT_FALSE(music.driver.synthPresent);
    const auto& log = machine_.portLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].value, 0xFF);
}

// Instrument bytes 0 to 4 belong to the modulator, 5 to 9 to the carrier and byte 10 to register
// C0. The upload alternates between the two operators, then the volume update writes the levels
// again, carrier first. B0 is written twice: first with the key bit clear, then with it set, so
// that the envelope starts afresh even if a note was sounding.
TEST_F(DriverTest, TriggerNoteWritesTheSixteenRegistersInOrder) {
    state_.event = {1, 4, 1, 0, 0};
    state_.channel[0].instrument = 1;
    state_.channel[0].volume = 63;
    triggerNote(0);
    const std::vector<RegWrite> expected = {
        {0x20, 0xC1}, {0x23, 0xC1}, {0x40, 0x08}, {0x43, 0x08}, {0x60, 0xF4}, {0x63, 0xF4},
        {0x80, 0xF4}, {0x83, 0xF5}, {0xE0, 0x03}, {0xE3, 0x01}, {0x43, 0x08}, {0x40, 0x08},
        {0xC0, 0x01}, {0xA0, 0x57}, {0xB0, 0x01}, {0xB0, 0x31},
    };
    EXPECT_EQ(writes(), expected);
    // The base levels are kept without volume scaling, so that a later volume change starts from
    // them and not from an already scaled value.
    EXPECT_EQ(state_.carrierLevel[0], 8);
    EXPECT_EQ(state_.modulatorLevel[0], 8);
}

// Channel 8's operators are at offsets 0x12 and 0x15 (18 and 21), hence registers 0x32 and 0x35.
// Volume 63 leaves 0x8A and 0x52 as they are in the instrument, key-scale bits included.
TEST_F(DriverTest, TriggerNoteOnChannelEightUsesOperatorsEighteenAndTwentyOne) {
    state_.event = {12, 7, 2, 0, 0};
    state_.channel[8].instrument = 2;
    state_.channel[8].volume = 63;
    triggerNote(8);
    const std::vector<RegWrite> expected = {
        {0x32, 0x21}, {0x35, 0x01}, {0x52, 0x52}, {0x55, 0x8A}, {0x72, 0xF3}, {0x75, 0xF2},
        {0x92, 0x45}, {0x95, 0x56}, {0xF2, 0x00}, {0xF5, 0x01}, {0x55, 0x8A}, {0x52, 0x52},
        {0xC8, 0x0A}, {0xA8, 0x87}, {0xB8, 0x02}, {0xB8, 0x3E},
    };
    EXPECT_EQ(writes(), expected);
}

TEST_F(DriverTest, TriggerNoteWithoutInstrumentWritesNothing) {
    state_.event = {1, 4, 0, 0, 0};
    triggerNote(0);
    EXPECT_TRUE(writes().empty());
}

// Each digit d of the parameter gives a base level of 63 - 7 * d, tens for the carrier and units
// for the modulator: 95 gives 63 - 63 = 0 and 63 - 35 = 28. These replace the instrument's own
// level of 8 before the volume update writes them.
TEST_F(DriverTest, TriggerNoteWithCommandThreeTakesLevelsFromTheDigits) {
    state_.event = {1, 4, 1, kCommandLevels, 95};
    state_.channel[0].instrument = 1;
    state_.channel[0].volume = 63;
    triggerNote(0);
    const auto w = writes();
    ASSERT_EQ(w.size(), 16u);
    EXPECT_EQ(w[10], (RegWrite{0x43, 0x00}));  // carrier base 0
    EXPECT_EQ(w[11], (RegWrite{0x40, 0x1C}));  // modulator base 28
}

// In this table the volume adds attenuation to the base level, up to 63. Volume 32 adds 17: the
// organ's 8 becomes 25 = 0x19, and the bass carrier's 10 becomes 27, which with key-scale bit 0x80
// makes 0x9B. In an FM instrument the modulator shapes the timbre, not the loudness, so it is left
// unscaled.
TEST_F(DriverTest, UpdateVolumeScalesCarrierAndOnlyAnAdditiveModulator) {
    struct Case {
        uint8_t instrument, volume;
        RegWrite carrier, modulator;
    } cases[] = {
        {1, 63, {0x43, 0x08}, {0x40, 0x08}},  // full volume: base levels unchanged
        {1, 0, {0x43, 0x3F}, {0x40, 0x3F}},   // silent, both operators sound
        {1, 32, {0x43, 0x19}, {0x40, 0x19}},  // +17
        {1, 33, {0x43, 0x18}, {0x40, 0x18}},  // +16
        {1, 38, {0x43, 0x15}, {0x40, 0x15}},  // +13
        {1, 52, {0x43, 0x0D}, {0x40, 0x0D}},  // +5
        {2, 0, {0x43, 0xBF}, {0x40, 0x52}},   // FM: the modulator keeps its level; key-scale bits kept
        {2, 32, {0x43, 0x9B}, {0x40, 0x52}},
    };
    for (const auto& c : cases) {
        const auto& r = c.instrument == 1 ? kOrgan : kFmBass;
        state_.channel[0].instrument = c.instrument;
        state_.channel[0].volume = c.volume;
        // Only the six level bits are stored; the key-scale bits in the expected values must come
        // from the instrument's own bytes.
        state_.carrierLevel[0] = r[6] & 63;
        state_.modulatorLevel[0] = r[1] & 63;
        machine_.clearPortLog();
        updateVolume(0);
        EXPECT_EQ(writes(), (std::vector<RegWrite>{c.carrier, c.modulator}))
            << "instrument " << int(c.instrument) << " volume " << int(c.volume);
    }
}

TEST_F(DriverTest, UpdateVolumeWithoutInstrumentWritesNothing) {
    state_.channel[3].volume = 63;
    updateVolume(3);
    EXPECT_TRUE(writes().empty());
}

// A digit of 0 leaves its level alone, so 40 changes only the carrier: 63 - 28 = 35. Tens above 9
// wrap within six bits: 100 gives 63 - 70 = -7, and -7 AND 63 = 57.
TEST_F(DriverTest, ApplyLevelCommandDigits) {
    struct Case {
        uint8_t parameter, carrier, modulator;
    } cases[] = {
        {95, 0, 28},  {40, 35, 40},  {0, 30, 40},   {9, 30, 0},
        {10, 56, 40}, {100, 57, 40}, {117, 50, 14}, {127, 43, 14},
    };
    for (const auto& c : cases) {
        // The levels are set again for each case because a zero digit must show the old value
        // unchanged.
        state_.carrierLevel[2] = 30;
        state_.modulatorLevel[2] = 40;
        state_.event.parameter = c.parameter;
        applyLevelCommand(2);
        EXPECT_EQ(state_.carrierLevel[2], c.carrier) << int(c.parameter);
        EXPECT_EQ(state_.modulatorLevel[2], c.modulator) << int(c.parameter);
    }
    // The command changes only the stored levels and leaves the register writes to others.
    EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace musictest
