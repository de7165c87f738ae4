// The song the intro embeds: playable, keeping the tempo design the beat
// text relies on, in its form (the intro once, then the loop from the verse)
// and with its chords held without restarts.
#include <algorithm>

#include "music/embedded_song.h"
#include "tests/music/music_test_support.h"
#include "tracker/module_validator.h"

namespace musictest {
namespace {

TEST(EmbeddedSong, IsAPlayableModule) {
    const auto problem = tracker::validateModule({kEmbeddedSong.bytes, kEmbeddedSong.size});
    EXPECT_FALSE(problem) << tracker::describeProblem(*problem);
    EXPECT_GE(moduleByte(kEmbeddedSong, kSongLengthOffset), 6);
    EXPECT_GE(moduleByte(kEmbeddedSong, kHighestPatternOffset), 2);
}

class EmbeddedSongPlay : public PlayerTest {};

TEST_F(EmbeddedSongPlay, FirstRowSetsSpeedTwoAndTheSlowestTimer) {
    startMusic(kEmbeddedSong, state_, 0);
    machine_.clearPortLog();
    for (int i = 0; i < 6; ++i) timerHandler();
    EXPECT_EQ(state_.speed, 2);
    EXPECT_EQ(state_.channel[0].command, kCommandSpeedOrTimer);
    EXPECT_EQ(state_.channel[0].parameter, 2);
    EXPECT_EQ(state_.channel[1].command, kCommandSpeedOrTimer);
    EXPECT_EQ(state_.channel[1].parameter, 0);
    EXPECT_EQ(divisorWrites(machine_.portLog()), (std::vector<uint16_t>{0xFFFF}));
}

// The intro plays once; the loop starts at the verse, position 1.
constexpr int kLoopStart = 1;

TEST_F(EmbeddedSongPlay, PlaysEveryRowOnceThenLoopsFromTheVerseWithoutChangingTempo) {
    startMusic(kEmbeddedSong, state_, 1);
    const int positions = moduleByte(kEmbeddedSong, kSongLengthOffset);
    for (int i = 0; i < 6; ++i) playerTick();
    machine_.clearPortLog();
    // Two ticks a row: every row in order, every position, then the loop again.
    int expectedRow = 1;
    int expectedPos = 0;
    for (int rows = 1; rows <= 2 * positions * 64; ++rows) {
        ASSERT_EQ(state_.row, expectedRow % 64) << "after row tick " << rows;
        ASSERT_EQ(state_.orderPos, expectedPos) << "after row tick " << rows;
        ASSERT_EQ(state_.speed, 2);
        playerTick();
        playerTick();
        ++expectedRow;
        if (expectedRow % 64 == 0) expectedPos = expectedPos + 1 < positions ? expectedPos + 1 : kLoopStart;
    }
    // Only the first row touches the timer.
    EXPECT_EQ(divisorWrites(machine_.portLog()), std::vector<uint16_t>{});
}

// A key-on restarts the phase of a sounding voice and clicks: the pad
// voices (channels 4 to 6) are struck once, in the first row, and after
// that only glide to their next chord's notes, across the jump back too.
TEST_F(EmbeddedSongPlay, ThePadsAreStruckOnceAndChangeChordsLegato) {
    startMusic(kEmbeddedSong, state_, 1);
    const int positions = moduleByte(kEmbeddedSong, kSongLengthOffset);
    machine_.clearPortLog();
    for (int i = 0; i < 6 + 2 * 2 * positions * 64; ++i) playerTick();
    const std::vector<RegWrite> writes = registerWrites(machine_.portLog());
    for (int channel = 4; channel <= 6; ++channel) {
        SCOPED_TRACE(channel);
        int keyOffs = 0;
        for (const RegWrite& w : writes)
            keyOffs += w.reg == opl2::kRegKeyBlock + channel && !(w.value & opl2::kKeyOn);
        EXPECT_EQ(keyOffs, 1);
        std::vector<int> pitches = pitchesWritten(writes, channel);
        std::sort(pitches.begin(), pitches.end());
        pitches.erase(std::unique(pitches.begin(), pitches.end()), pitches.end());
        EXPECT_GE(pitches.size(), 3u) << "the voice holds one note";
    }
}

// Two ticks a row at the slowest timer rate: the loop lasts 40 to 60 seconds,
// and the words that come every four rows keep a comfortable reading pace.
TEST(EmbeddedSong, LoopLengthAndWordPace) {
    const int rows = (moduleByte(kEmbeddedSong, kSongLengthOffset) - kLoopStart) * 64;
    constexpr double kTickSeconds = 65535.0 / 1193182;
    const double loopSeconds = rows * 2 * kTickSeconds;
    EXPECT_GE(loopSeconds, 40.0);
    EXPECT_LE(loopSeconds, 60.0);
    const double wordsPerSecond = rows / 4 / loopSeconds;
    EXPECT_GE(wordsPerSecond, 2.0);
    EXPECT_LE(wordsPerSecond, 2.5);
}

}  // namespace
}  // namespace musictest
