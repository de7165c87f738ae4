// Timers and the status register: detection sequences and overflow timing.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

TEST(Opl2Timers, ClassicDetectionSequence) {
    opl2::Chip chip;
    EXPECT_EQ(chip.readStatus(), 0x06);
    chip.writeRegister(0x04, 0x60);
    chip.writeRegister(0x04, 0x80);
    EXPECT_EQ(chip.readStatus(), 0x06);
    chip.writeRegister(0x02, 0xFF);
    chip.writeRegister(0x04, 0x21);
    run(chip, 8);  // about 160 us
    EXPECT_EQ(chip.readStatus(), 0xC6);
    chip.writeRegister(0x04, 0x60);
    chip.writeRegister(0x04, 0x80);
    EXPECT_EQ(chip.readStatus(), 0x06);
}

TEST(Opl2Timers, PresetAloneStartsNothing) {
    // The intro's probe: register 2 = 1, then one status read.
    opl2::Chip chip;
    chip.writeAddress(0x02);
    chip.writeData(0x01);
    EXPECT_EQ(chip.readStatus(), 0x06);
    run(chip, 200000);
    EXPECT_EQ(chip.readStatus(), 0x06);
}

TEST(Opl2Timers, FlagsStickUntilResetAndReadsChangeNothing) {
    opl2::Chip chip;
    chip.writeRegister(0x02, 0xFF);
    chip.writeRegister(0x04, 0x01);
    run(chip, 8);
    chip.writeRegister(0x04, 0x00);  // stopping the timer keeps the flag
    for (int i = 0; i < 100; ++i) EXPECT_EQ(chip.readStatus(), 0xC6);
    run(chip, 1000);
    EXPECT_EQ(chip.readStatus(), 0xC6);  // a stale flag reads as "no chip" in a bit-6 probe
    chip.writeRegister(0x04, 0x80);
    EXPECT_EQ(chip.readStatus(), 0x06);
}

TEST(Opl2Timers, IrqResetIgnoresTheOtherBits) {
    opl2::Chip chip;
    chip.writeRegister(0x03, 0xFF);
    chip.writeRegister(0x04, 0x02);  // T2 running
    run(chip, 32);
    EXPECT_EQ(chip.readStatus(), 0xA6);
    chip.writeRegister(0x04, 0xE0);  // IRQ-RESET with mask bits: masks not taken
    EXPECT_EQ(chip.readStatus(), 0x06);
    run(chip, 32);
    EXPECT_EQ(chip.readStatus(), 0xA6);  // still running, still unmasked
}

TEST(Opl2Timers, MaskHoldsTheFlagClear) {
    opl2::Chip chip;
    chip.writeRegister(0x02, 0xF0);
    chip.writeRegister(0x04, 0x41);  // T1 started but masked
    run(chip, 5000);
    EXPECT_EQ(chip.readStatus(), 0x06);
    chip.writeRegister(0x04, 0x01);  // unmasked: the counter kept running
    run(chip, 64);
    EXPECT_EQ(chip.readStatus(), 0xC6);
    chip.writeRegister(0x04, 0x41);  // masking clears a pending flag
    EXPECT_EQ(chip.readStatus(), 0x06);
}

// Samples from the start write to each overflow, clearing the flag each time.
std::vector<int> overflowTimes(int timer, uint8_t preset, int count, int startOffset) {
    opl2::Chip chip;
    run(chip, size_t(startOffset));
    chip.writeRegister(uint8_t(0x02 + timer), preset);
    chip.writeRegister(0x04, timer == 0 ? 0x21 : 0x42);  // start one, mask the other
    uint8_t flag = timer == 0 ? 0x40 : 0x20;
    std::vector<int> times;
    for (int i = 1; int(times.size()) < count && i < 5000000; ++i) {
        run(chip, 1);
        if (chip.readStatus() & flag) {
            times.push_back(i);
            chip.writeRegister(0x04, 0x80);
        }
    }
    return times;
}

TEST(Opl2Timers, OverflowPeriods) {
    struct Case {
        int timer;
        uint8_t preset;
        int samplesPerTick;
    };
    for (Case c : {Case{0, 0x00, 4}, Case{0, 0x9C, 4}, Case{0, 0xFF, 4}, Case{1, 0x00, 16}, Case{1, 0xC0, 16}}) {
        int period = (256 - c.preset) * c.samplesPerTick;
        for (int offset = 0; offset < c.samplesPerTick; offset += 3) {
            auto t = overflowTimes(c.timer, c.preset, 4, offset);
            ASSERT_EQ(t.size(), 4u);
            // The prescaler runs freely, so the first period may be short by
            // up to one tick less a sample.
            EXPECT_GT(t[0], period - c.samplesPerTick) << "T" << c.timer + 1 << " preset " << int(c.preset);
            EXPECT_LE(t[0], period);
            for (int k = 1; k < 4; ++k) EXPECT_EQ(t[k] - t[k - 1], period);
        }
    }
}

TEST(Opl2Timers, StartIsEdgeTriggeredAndPresetsApplyAtReload) {
    opl2::Chip chip;
    chip.writeRegister(0x02, 0x00);
    chip.writeRegister(0x04, 0x01);
    run(chip, 400);
    chip.writeRegister(0x04, 0x01);  // start again while running: no reload
    chip.writeRegister(0x02, 0xFF);  // takes effect at the next reload
    run(chip, 1024 - 400 - 4);
    EXPECT_EQ(chip.readStatus(), 0x06);
    run(chip, 4);
    EXPECT_EQ(chip.readStatus(), 0xC6);
    chip.writeRegister(0x04, 0x81);
    run(chip, 4);  // the new preset: one tick
    EXPECT_EQ(chip.readStatus(), 0xC6);
}

TEST(Opl2Timers, PortsLatchTheAddress) {
    opl2::Chip chip;
    chip.writeAddress(0xA0);
    chip.writeData(0x12);
    chip.writeData(0x34);  // the latch keeps its value
    EXPECT_EQ(chip.registerValue(0xA0), 0x34);
    chip.writeRegister(0x40, 0x3F);
    EXPECT_EQ(chip.registerValue(0x40), 0x3F);
    chip.reset();
    EXPECT_EQ(chip.registerValue(0xA0), 0x00);
    EXPECT_EQ(chip.readStatus(), 0x06);
}

}  // namespace
