// The intro's frames on one thread and its timer interrupt on another, as in
// the live window: the audio thread advances machine time and runs the
// interrupts; the show runner steps the frames on the main thread, which
// polls keys and takes the interrupt flag in startMusic and stopMusic.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frontend/show_runner.h"
#include "machine/pc_machine.h"
#include "shell/shell_state.h"

namespace {

using frontend::ShowClock;
using frontend::ShowRunner;

constexpr uint64_t kChunkSamples = 256;

TEST(RealTime, InterruptsOnAnotherThreadWhileTheShowRuns) {
    ShowRunner runner({.clock = ShowClock::realTime});
    machine::PcMachine& machine = runner.machine();
    ASSERT_TRUE(runner.start());
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> samples{0};
    std::thread audio([&] {
        while (!stop.load()) {
            machine.advance(kChunkSamples * machine::kPitClocksPerOplSample,
                            [&](const int16_t*, size_t n) { samples += n; });
            std::this_thread::yield();
        }
    });
    int beats = 0;
    // Unpaced frames until the music has played a few beats' worth of rows;
    // the show's own end then waits on this thread's time for the voices.
    while (runner.step()) {
        if (runner.frame().phase == frontend::FramePhase::main) beats += runner.frame().onBeat;
        if (beats == 6 || runner.frame().number == 200000) runner.pressKey(27);
    }
    stop = true;
    audio.join();
    EXPECT_FALSE(runner.stopped());
    EXPECT_GE(beats, 6);
    EXPECT_GT(samples.load(), 0u);
    EXPECT_EQ(machine.vector(8), machine::kBiosTimerVector);
    EXPECT_EQ(machine.pitNextDivisor(), 65536u);
    EXPECT_TRUE(machine.interruptsEnabled());
}

TEST(RealTime, WindowClosedWhileTheInterruptsRun) {
    // As the window does: the frames stop, then the thread that keeps time,
    // then the show, its end unheard.
    ShowRunner runner({.clock = ShowClock::realTime});
    machine::PcMachine& machine = runner.machine();
    ASSERT_TRUE(runner.start());
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) machine.advance(kChunkSamples * machine::kPitClocksPerOplSample);
    });
    while (runner.step() && runner.frame().number < 500) {
    }
    stop = true;
    audio.join();
    runner.stop();
    EXPECT_TRUE(runner.stopped());
    EXPECT_EQ(runner.framesDrawn(), 500u);
    EXPECT_EQ(machine.vector(8), machine::kBiosTimerVector);
    EXPECT_TRUE(machine.textMode());
}

}  // namespace
