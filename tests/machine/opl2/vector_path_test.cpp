// The AVX-512 path must give exactly the portable path's samples.
#include <gtest/gtest.h>

#include <random>

#include "opl2_test_support.h"

namespace {

TEST(Opl2VectorPath, SameSamplesAsThePortablePath) {
    if (!opl2::Chip().vectorPathActive()) GTEST_SKIP() << "this CPU has no AVX-512BW and VBMI";
    for (unsigned seed = 1; seed <= 8; ++seed) {
        opl2::Chip vector, portable;
        portable.setVectorPath(false);
        ASSERT_FALSE(portable.vectorPathActive());
        for (opl2::Chip* chip : {&vector, &portable}) {
            chip->setDacTruncation(seed % 2 == 0);  // both output steps
            chip->setSilentOperatorsMuted(seed % 4 != 1);
        }
        std::mt19937 rng(seed);
        for (int step = 0; step < 400; ++step) {
            // Random writes, biased toward the registers that shape sound;
            // rhythm mode now and then, which takes the portable path.
            for (int w = int(rng() % 5); w > 0; --w) {
                static const uint8_t kGroups[] = {0x20, 0x40, 0x60, 0x80, 0xA0, 0xB0, 0xC0, 0xE0};
                uint8_t reg = uint8_t(kGroups[rng() % 8] + rng() % 0x16);
                uint8_t value = uint8_t(rng());
                if (rng() % 20 == 0) reg = 0xBD;
                if (rng() % 50 == 0) reg = 0x01;
                for (opl2::Chip* chip : {&vector, &portable}) chip->writeRegister(reg, value);
            }
            size_t n = 1 + rng() % 200;
            auto a = opl2test::run(vector, n);
            auto b = opl2test::run(portable, n);
            ASSERT_EQ(a, b) << "seed " << seed << " step " << step;
        }
    }
}

}  // namespace
