/*
 * Checks that the flame blur passes agree byte for byte, and that single dots and 2x2 blocks are
 * clipped at the picture's edges. The parameterised tests run three passes against hand-worked
 * cells and a plain integer model, blurFromCopy. A second group seeds a buffer, runs the reference
 * pass first and holds its buffer and screen as the answer for the faster ones. The passes change
 * the work buffer in place, so a test that needs the input again, or a clean start, copies or
 * refills it between runs.
 */
#include "effects/flame_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/effects/visuals_machine.h"

namespace {

// The pass computed from a copy of the buffer, with plain integers: the
// in-place passes must give exactly this.
std::vector<uint8_t> blurFromCopy(const uint8_t* before) {
    // Starting from a full copy leaves the rows the pass does not write at their old values, so
    // comparing whole buffers also catches a stray write below the picture.
    std::vector<uint8_t> after(before, before + kWorkBufferBytes);
    // The sum wraps as an 8-bit addition does before it is halved, so no result exceeds 127.
    auto half = [](int a, int b) { return ((a + b) % 256) / 2; };
    for (int y = 0; y < kPictureRows; ++y) {
        for (int x = 0; x < kWorkWidth; ++x) {
            // The source cell lies one row below the cell written, which moves the picture up a
            // row per pass. For y = 199 the row below the source is row 201, so the buffer needs
            // two rows beyond the picture.
            const int s = (y + 1) * kWorkWidth + x;
            int v = half(before[s - 1], before[s + 1]);
            v = half(v, before[s - kWorkWidth]);
            v = half(v, before[s + kWorkWidth]);
            v = half(v, before[s]);
            // Successive halving weights the cell itself 1/2, the one below 1/4, the one above
            // 1/8, left and right 1/16 each. An ascending in-place pass can match this, because
            // address s - kWorkWidth is read for the last time in the very step that overwrites
            // it.
            after[s - kWorkWidth] = static_cast<uint8_t>(v);
        }
    }
    return after;
}

struct BlurVariant {
    // Becomes the test name's suffix, so it must hold letters and digits and differ between
    // entries.
    const char* name;
    void (*pass)(WorkBuffer);
};

const BlurVariant kVariants[] = {
    {"Production", flameBlurAndPresent},
    {"RowCopies", flameBlurPassRowCopies},
    {"Reference", flameBlurReference},
};

class FlameBlur : public VisualsMachine, public ::testing::WithParamInterface<BlurVariant> {
protected:
    void blur() { GetParam().pass(buffer_); }
};

struct SingleCellCase {
    const char* name;
    int x, y;
    std::vector<Cell> expected;  // every cell that is non-zero after one pass
};

TEST_P(FlameBlur, SingleCellSpreadsUpwardWithMemoryOrderWraps) {
    const SingleCellCase cases[] = {
        {"inside", 100, 50, {{100, 48, 12}, {99, 49, 3}, {100, 49, 24}, {101, 49, 3}, {100, 50, 6}}},
        // The left neighbour of column 0 is column 319 one row up.
        {"left edge", 0, 50, {{0, 48, 12}, {319, 48, 3}, {0, 49, 24}, {1, 49, 3}, {0, 50, 6}}},
        // The right neighbour of column 319 is column 0 one row down.
        {"right edge", 319, 50, {{319, 48, 12}, {318, 49, 3}, {319, 49, 24}, {0, 50, 3}, {319, 50, 6}}},
        {"bottom row", 160, 199, {{160, 197, 12}, {159, 198, 3}, {160, 198, 24}, {161, 198, 3}, {160, 199, 6}}},
        // Only its eighth, added to the new row 0, is left.
        {"top row", 7, 0, {{7, 0, 6}}},
    };
    for (const SingleCellCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(work(), work() + kWorkBufferBytes, 0);
        // 49 halves to 24, 12, 6 and 3, so the value found in a cell tells which neighbour
        // position it was read from.
        cell(c.x, c.y) = 49;
        blur();
        std::vector<Cell> expected = c.expected;
        // litCells() reports row by row, while the cases are listed by how the cell spreads, so
        // they are sorted before comparing.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(litCells(), expected);
        expectScreenShowsPicture();
    }
}

TEST_P(FlameBlur, ZeroBufferShowsBlackScreen) {
    // A non-zero screen beforehand proves that the pass writes the black cells instead of finding
    // them there.
    std::fill(vga(), vga() + machine::kVgaBytes, 0xAA);
    blur();
    EXPECT_TRUE(litCells().empty());
    expectScreenShowsPicture();
}

TEST_P(FlameBlur, SumsWrapInEightBitsBeforeHalving) {
    // L = 200, R = 100: (300 mod 256) / 2 = 22, then 11, 5, 2 (not 150, 75, 37, 18).
    cell(49, 21) = 200;
    cell(51, 21) = 100;
    blur();
    // The sum of row 21 lands in row 20; the other three inputs are zero and just halve it: 22,
    // 11, 5, 2.
    EXPECT_EQ(cell(50, 20), 2);
}

TEST_P(FlameBlur, MatchesCopyModelOnRandomBytes) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // The rows below the picture are filled too, since the last picture rows read from them.
        for (uint32_t i = 0; i < kWorkBufferBytes; ++i) work()[i] = static_cast<uint8_t>(random());
        const std::vector<uint8_t> expected = blurFromCopy(work());
        blur();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), work()));
        expectScreenShowsPicture();
    }
}

TEST_P(FlameBlur, RowsBelowThePictureStayZero) {
    std::mt19937 random(7);
    for (uint32_t i = 0; i < uint32_t{kWorkWidth} * kPictureRows; ++i) {
        work()[i] = static_cast<uint8_t>(random());
    }
    // Several passes, because a value leaking below the picture in one would be read back by the
    // next.
    for (int pass = 0; pass < 3; ++pass) blur();
    EXPECT_TRUE(std::all_of(work() + kWorkWidth * kPictureRows, work() + kWorkBufferBytes,
                            [](uint8_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Variants, FlameBlur, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

using FlameBlurProduction = VisualsMachine;

// The production pass takes a shorter path for rows whose neighbourhood holds
// no byte above 127; buffers of every kind of content must come out the same
// as from the plain pass, on the buffer and on the screen.
TEST_F(FlameBlurProduction, BitExactWithReferenceOnRandomBuffers) {
    struct Content {
        const char* name;
        int maxValue;         // values drawn from 0..maxValue
        double highRowShare;  // share of rows that may reach 255 regardless
    };
    const Content contents[] = {
        {"picture colours", 49, 0.0},
        {"below 128", 127, 0.0},
        {"any byte", 255, 0.0},
        {"mixed rows", 127, 0.1},
    };
    std::vector<uint8_t> copy(kWorkBufferBytes);
    std::vector<uint8_t> referenceBuffer(kWorkBufferBytes);
    std::vector<uint8_t> referenceScreen(machine::kVgaBytes);
    for (const Content& content : contents) {
        for (uint32_t seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE(std::string(content.name) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> value(0, content.maxValue);
            std::bernoulli_distribution highRow(content.highRowShare);
            for (int y = 0; y < kWorkRows; ++y) {
                const bool high = highRow(random);
                for (int x = 0; x < kWorkWidth; ++x) {
                    // The cast keeps the low eight bits of the generator's output, so a high row
                    // can hold anything from 0 to 255.
                    cell(x, y) = static_cast<uint8_t>(high ? random() : value(random));
                }
            }
            std::copy(work(), work() + kWorkBufferBytes, copy.begin());
            flameBlurReference(buffer_);
            std::copy(work(), work() + kWorkBufferBytes, referenceBuffer.begin());
            std::copy(vga(), vga() + machine::kVgaBytes, referenceScreen.begin());

            for (auto pass : {flameBlurPass, flameBlurPassRowCopies}) {
                std::copy(copy.begin(), copy.end(), work());
                // Without clearing, a pass that drew nothing would match the picture left by the
                // pass before it.
                std::fill(vga(), vga() + machine::kVgaBytes, 0);
                pass(buffer_);
                // ASSERT ends the test at the first difference instead of repeating it for the
                // remaining seeds and contents.
                ASSERT_TRUE(std::equal(referenceBuffer.begin(), referenceBuffer.end(), work()));
                ASSERT_TRUE(std::equal(referenceScreen.begin(), referenceScreen.end(), vga()));
            }
        }
    }
}

TEST_F(FlameBlurProduction, PresentingEndsTheFrame) {
    const uint64_t before = machine_.frames();
    flameBlurAndPresent(buffer_);
    EXPECT_EQ(machine_.frames(), before + 1);
    flameBlurPass(buffer_);
    // Still one frame more, not two: flameBlurPass alone does not end a frame.
    EXPECT_EQ(machine_.frames(), before + 1);
}

using Plots = VisualsMachine;

// Taken as unsigned, -1 is 65535, so one upper-bound comparison refuses both sides. A block is
// clipped dot by dot: at (-1, -1) just its lower right dot, (0, 0), remains.
TEST_F(Plots, DotsAreClippedAsUnsignedCoordinates) {
    struct Case {
        const char* name;
        bool twoByTwo;
        int16_t x, y;
        std::vector<Cell> expected;
    };
    const Case cases[] = {
        {"dot left of the picture", false, -1, 5, {}},
        {"dot right of the picture", false, 320, 5, {}},
        {"dot below the picture", false, 5, 200, {}},
        {"dot far negative", false, -32768, -32768, {}},
        {"dot in the last cell", false, 319, 199, {{319, 199, 7}}},
        {"block in the last cell", true, 319, 199, {{319, 199, 7}}},
        {"block overhanging the top left", true, -1, -1, {{0, 0, 7}}},
        {"block whole", true, 10, 20, {{10, 20, 7}, {11, 20, 7}, {10, 21, 7}, {11, 21, 7}}},
        // x + 1 wraps in 16 bits to -32768, which is refused.
        {"block at the 16-bit edge", true, 32767, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(work(), work() + kWorkBufferBytes, 0);
        if (c.twoByTwo) {
            plotDot2x2(buffer_, c.x, c.y, 7);
        } else {
            plotDot(buffer_, c.x, c.y, 7);
        }
        // Compared unsorted, so the expected cells must be listed row by row, left to right.
        EXPECT_EQ(litCells(), c.expected);
    }
}

}  // namespace
