// An hour of the show, unpaced in virtual time, with the invariants that must
// hold at every frame checked as it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "canvas/work_buffer.h"
#include "frontend/show_runner.h"
#include "machine/pc_machine.h"
#include "music/amd_module.h"
#include "music/embedded_song.h"
#include "platform/shared_byte.h"
#include "shell/shell_state.h"

namespace {

constexpr frontend::Fraction kFps = frontend::kVgaRefreshRate;

uint64_t frameEndClock(uint64_t frame) { return frontend::pitClocksAtFrameEnd(frame, kFps); }

struct SoakFigures {
    uint64_t frames = 0;
    uint64_t exitFrames = 0;
    uint64_t checks = 0;
    uint64_t rowsSeen = 0;
    uint64_t beats = 0;
    uint64_t clippedSamples = 0;
    uint64_t samples = 0;
};

TEST(Soak, AnHourOfTheShowKeepsEveryInvariant) {
    double seconds = 3600;
    if (const char* env = std::getenv("INTRO_SOAK_SECONDS")) seconds = std::atof(env);
    const uint64_t mainFrames = uint64_t(seconds * kFps.numerator / kFps.denominator);

    SoakFigures f;
    const auto audio = [&](const int16_t* s, size_t n) {
        f.samples += n;
        for (size_t i = 0; i < n; ++i) f.clippedSamples += (s[i] == 32767 || s[i] == -32768);
    };
    frontend::ShowRunner runner({.sound = audio});
    machine::PcMachine& machine = runner.machine();
    int previousBeat = 0;
    int previousPosition = 0;  // orderPos * 64 + row
    const int songLength = moduleByte(kEmbeddedSong, kSongLengthOffset);
    const int songRows = songLength * kPatternRows;
    bool failed = false;
    auto check = [&](bool ok, const char* what) {
        ++f.checks;
        if (!ok && !failed) {
            failed = true;
            ADD_FAILURE() << what << " at frame " << f.frames;
        }
    };

    const auto biosVector = machine.vector(8);
    ASSERT_TRUE(runner.start());
    while (runner.step()) {
        ++f.frames;
        const bool exitPhase = runner.frame().phase == frontend::FramePhase::flyAway;
        f.exitFrames += exitPhase;
        const uint8_t* work = machine.memory() + (uint32_t(introWorkBuffer.segment) << 4);
        check(std::all_of(work + 200 * 320, work + 202 * 320, [](uint8_t v) { return v == 0; }),
              "work buffer rows 200-201 stay 0");
        check(*std::max_element(runner.indices(), runner.indices() + machine::kVgaBytes) <= 49,
              "no picture index above 49");
        check(machine.pitClocks() == frameEndClock(f.frames), "each frame ends at its time");
        if (!exitPhase) {
            check(!(previousBeat && runner.frame().onBeat), "no beats on consecutive frames");
            f.beats += runner.frame().onBeat;
            previousBeat = runner.frame().onBeat;
        }
        const int orderPos = shell.playerState.orderPos;
        const int position = orderPos * kPatternRows + platform::loadSharedByte(shell.playerState.row);
        check(orderPos < songLength, "orderPos stays inside the song");
        // The song is played straight through: the position only moves on, by
        // the rows of one frame at most, and goes back only from the end of
        // the order list, to the start of a position (where the loop starts).
        int step = position - previousPosition;
        if (step < 0) {
            check(previousPosition >= songRows - 2 && position % kPatternRows < 2,
                  "the song goes back only from its end to the start of a position");
            step = songRows - previousPosition + position % kPatternRows;
        }
        check(step <= 2, "row and orderPos follow the order list");
        if (!exitPhase) f.rowsSeen += step;
        previousPosition = position;

        if (failed) runner.stop();
        if (f.frames == mainFrames) runner.pressKey(27);
        if (f.frames % (70 * 600) == 0) {
            std::fprintf(stderr, "soak: about %llu s of show\n", (unsigned long long)(f.frames / 70));
        }
    }
    // The stop's wait while the voices die away, after the last frame.
    const uint64_t waitClocks = machine.pitClocks() - frameEndClock(f.frames);
    EXPECT_FALSE(failed);
    EXPECT_EQ(machine.vector(8), biosVector);
    EXPECT_EQ(machine.pitNextDivisor(), 65536u);
    // An hour's PIT clocks, handed to the BIOS's clock at the stop.
    EXPECT_NEAR(double(machine.biosTicks()), double(machine.pitClocks() / 65536), 1.0);
    EXPECT_TRUE(machine.textMode());
    EXPECT_GT(waitClocks, 0u);
    EXPECT_LE(waitClocks, 2 * 65536u);
    EXPECT_EQ(f.clippedSamples, 0u);
    EXPECT_EQ(f.frames - f.exitFrames, mainFrames);
    // About 9.1 rows a second, a beat every four rows.
    const double rowsPerSecond = f.rowsSeen / seconds;
    EXPECT_NEAR(rowsPerSecond, 1193182.0 / 65535 / 2, 0.05);
    EXPECT_NEAR(double(f.beats), f.rowsSeen / 4.0, 3.0);
    std::printf(
        "soak: %llu frames (%llu fly-away), %llu PIT clocks, %llu timer interrupts, "
        "%llu rows, %llu beats, %llu OPL2 samples, %llu invariant checks\n",
        (unsigned long long)f.frames, (unsigned long long)f.exitFrames, (unsigned long long)machine.pitClocks(),
        (unsigned long long)machine.timerInterrupts(), (unsigned long long)f.rowsSeen, (unsigned long long)f.beats,
        (unsigned long long)f.samples, (unsigned long long)f.checks);
}

}  // namespace
