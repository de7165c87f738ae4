// Between register writes the chip reuses its envelope output and the vector
// set-up from block to block. A chip that is written (a no-op write) before
// every block never reuses anything: both must give the same samples.
#include <gtest/gtest.h>

#include <random>

#include "opl2_test_support.h"

namespace {

constexpr size_t kBlock = 64;  // the chip's blocks end on multiples of 64 samples

void writeRandomRegisters(std::mt19937& rng, std::initializer_list<opl2::Chip*> chips) {
    static const uint8_t kGroups[] = {0x20, 0x40, 0x60, 0x80, 0xA0, 0xB0, 0xC0, 0xE0};
    for (int w = int(rng() % 6); w > 0; --w) {
        uint8_t reg = uint8_t(kGroups[rng() % 8] + rng() % 0x16);
        uint8_t value = uint8_t(rng());
        switch (rng() % 24) {
        case 0:
            reg = 0xBD;
            break;  // depths, rhythm, drums
        case 1:
            reg = 0x01;
            break;  // WSE
        case 2:
            reg = 0x08;
            value &= 0xC0;
            break;  // CSM, NTS
        case 3:
            reg = uint8_t(0x02 + rng() % 2);
            break;  // timer presets
        case 4:
            reg = 0x04;
            break;  // timer control
        default:
            break;
        }
        for (opl2::Chip* chip : chips) chip->writeRegister(reg, value);
    }
}

// `count` samples, with a write that changes nothing before every block.
std::vector<int16_t> runWithoutReuse(opl2::Chip& chip, size_t count) {
    std::vector<int16_t> out(count);
    for (size_t done = 0; done < count;) {
        size_t n = std::min(count - done, kBlock - size_t(chip.samplesGenerated() % kBlock));
        chip.writeRegister(0x00, 0);  // not decoded
        chip.generate(out.data() + done, n);
        done += n;
    }
    return out;
}

TEST(Opl2HeldState, ReusedBlocksGiveTheSamplesOfRecomputedOnes) {
    for (bool vector : {true, false}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            opl2::Chip reusing, recomputing;
            reusing.setVectorPath(vector);
            recomputing.setVectorPath(vector);
            std::mt19937 rng(seed);
            for (int step = 0; step < 120; ++step) {
                writeRandomRegisters(rng, {&reusing, &recomputing});
                // Mostly long stretches: envelopes settle, tremolo and
                // vibrato step several times while nothing is written.
                size_t n = rng() % 4 == 0 ? 1 + rng() % 100 : 500 + rng() % 6000;
                auto a = opl2test::run(reusing, n);
                auto b = runWithoutReuse(recomputing, n);
                ASSERT_EQ(a, b) << (vector ? "vector" : "portable") << " path, seed " << seed << " step " << step;
            }
        }
    }
}

// The held chord of the benchmark: nine channels settled, vibrato and deep
// tremolo moving, on both paths.
TEST(Opl2HeldState, SettledChordMatchesOnBothPaths) {
    opl2::Chip chips[3];
    chips[1].setVectorPath(false);
    chips[2].setVectorPath(false);
    for (opl2::Chip& chip : chips) {
        chip.writeRegister(0x01, 0x20);
        chip.writeRegister(0xBD, 0xC0);
        for (int ch = 0; ch < 9; ++ch) {
            uint8_t op = uint8_t(ch / 3 * 8 + ch % 3);
            chip.writeRegister(0x20 + op, 0xE1);
            chip.writeRegister(0x23 + op, 0xE2);
            chip.writeRegister(0x43 + op, 0x04);
            chip.writeRegister(0x60 + op, 0xF3);
            chip.writeRegister(0x63 + op, 0xE4);
            chip.writeRegister(0x80 + op, 0x24);
            chip.writeRegister(0x83 + op, 0x24);
            chip.writeRegister(0xE0 + op, uint8_t(ch % 4));
            chip.writeRegister(uint8_t(0xC0 + ch), uint8_t(0x0A | (ch == 8)));
            chip.writeRegister(uint8_t(0xA0 + ch), uint8_t(0x40 + 17 * ch));
            chip.writeRegister(uint8_t(0xB0 + ch), uint8_t(0x21 | (2 + ch / 3) << 2));
        }
    }
    constexpr size_t kCount = 3 * 49716;
    auto vector = opl2test::run(chips[0], kCount);
    auto portable = opl2test::run(chips[1], kCount);
    auto recomputed = runWithoutReuse(chips[2], kCount);
    ASSERT_EQ(vector, recomputed);
    ASSERT_EQ(portable, recomputed);
}

}  // namespace
