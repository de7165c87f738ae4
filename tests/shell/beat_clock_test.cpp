// The beat clock against row sequences as the frame loop would read them.
#include "shell/beat_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/shell_state.h"

namespace {

struct Case {
    const char* name;
    int16_t startAwaited;
    std::vector<uint8_t> rows;  // the row read on each frame
    std::vector<int> beats;     // expected onBeat per frame
    int16_t endAwaited;
};

// A row equal to awaitedRow sets onBeat and moves awaitedRow on by 4, modulo 64. The update after
// a beat only clears onBeat without comparing, which is why rows 0, 4, 4 give beats 1, 0, 1. A
// skipped row is not made up for: awaitedRow keeps its value until the counter comes round to it.
TEST(BeatClock, FollowsTheRowCounter) {
    const Case cases[] = {
        {"rows faster than frames", 0, {0, 0, 0, 1, 1, 2, 3, 4, 4, 5}, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 8},
        {"3 straight to 5 skips the beat at 4", 4, {3, 5, 6, 7, 8}, {0, 0, 0, 0, 0}, 4},
        {"break past the awaited row waits for it again", 36, {33, 0, 1, 35, 36}, {0, 0, 0, 0, 1}, 40},
        {"60 wraps to 0 in the same update", 60, {60, 61, 0}, {1, 0, 1}, 4},
        {"awaited row on the frame right after a beat", 0, {0, 4, 4}, {1, 0, 1}, 8},
        {"no synthesizer: the row stays 0", 0, {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        resetBeatClock();
        EXPECT_EQ(shell.beatClock.awaitedRow, 0);
        EXPECT_EQ(shell.beatClock.onBeat, 0);
        // Set after the reset, so each case starts with onBeat clear whatever the previous case
        // left.
        shell.beatClock.awaitedRow = c.startAwaited;
        std::vector<int> beats;
        for (uint8_t row : c.rows) {
            updateBeatClockWithRow(row);
            beats.push_back(shell.beatClock.onBeat);
        }
        EXPECT_EQ(beats, c.beats) << c.name;
        EXPECT_EQ(shell.beatClock.awaitedRow, c.endAwaited) << c.name;
    }
}

}  // namespace
