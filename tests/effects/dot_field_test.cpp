#include "effects/dot_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/effects/visuals_machine.h"

namespace {

class DotField : public VisualsMachine {
protected:
    std::vector<Cell> drawAt(float phase) {
        std::fill(work(), work() + kWorkBufferBytes, 0);
        drawDotField(phase);
        return litCells();
    }

    // The phase of the n-th main-loop frame, accumulated in a float as the
    // main loop does.
    static float phaseOfFrame(int n) {
        float phase = 0.0f;
        for (int i = 0; i < n; ++i) phase += 0.05f;
        return phase;
    }
};

TEST_F(DotField, EarlyFramesShowTheWideGrid) {
    EXPECT_EQ(drawAt(phaseOfFrame(1)), (std::vector<Cell>{{155, 155, 25}}));
    EXPECT_EQ(drawAt(phaseOfFrame(2)), (std::vector<Cell>{{55, 55, 25},
                                                          {160, 55, 25},
                                                          {265, 55, 25},
                                                          {55, 160, 25},
                                                          {160, 160, 25},
                                                          {265, 160, 25}}));
}

TEST_F(DotField, SineOfOneGivesTheTightestMesh) {
    std::vector<Cell> expected;
    for (int y = 0; y < 200; y += 10) {
        for (int x = 0; x < 320; x += 10) expected.push_back({x, y, 25});
    }
    EXPECT_EQ(drawAt(std::numbers::pi_v<float>), expected);
}

TEST_F(DotField, WideSpacingShowsNothing) {
    // Sine 0: the spacing is +infinity and only (-50, -50) is visited.
    EXPECT_TRUE(drawAt(0.0f).empty());
    EXPECT_TRUE(drawAt(-0.0f).empty());  // must end too: |sin(-0)| is +0
    // |sin(A / 2)| below 5 / 245: the spacing exceeds 250.
    EXPECT_TRUE(drawAt(0.04f).empty());
    EXPECT_TRUE(drawAt(phaseOfFrame(125)).empty());
    EXPECT_TRUE(drawAt(phaseOfFrame(126)).empty());
}

TEST_F(DotField, GridReturnsAfterTheSineCrossesZero) {
    EXPECT_EQ(drawAt(phaseOfFrame(127)), (std::vector<Cell>{{104, 104, 25}, {259, 104, 25}}));
}

TEST_F(DotField, PositionsJustBelowZeroTruncateIntoTheFirstRowAndColumn) {
    // Spacing 49.6 puts the second position at -0.4, which truncates to 0.
    const float phase = static_cast<float>(2.0 * std::asin(5.0 / 44.6));
    const std::vector<Cell> cells = drawAt(phase);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front(), (Cell{0, 0, 25}));
}

}  // namespace
