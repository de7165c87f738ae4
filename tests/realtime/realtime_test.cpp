// The intro's main program on one thread and its timer interrupt on another,
// as in the real-time front end: the audio thread advances machine time and
// runs the interrupts; the main thread draws, polls keys, and takes the
// interrupt flag in startMusic and stopMusic.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "machine/pc_machine.h"
#include "platform/shared_byte.h"
#include "shell/intro.h"
#include "shell/shell_state.h"

namespace {

constexpr uint64_t kChunkSamples = 256;

TEST(RealTime, InterruptsOnAnotherThreadWhileTheShowRuns) {
    machine::PcMachine machine;
    machine.makeCurrent();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> samples{0};
    std::thread audio([&] {
        while (!stop.load()) {
            machine.advance(kChunkSamples * machine::kPitClocksPerOplSample,
                            [&](const int16_t*, size_t n) { samples += n; });
            std::this_thread::yield();
        }
    });
    int frames = 0;
    int beats = 0;
    // Unpaced frames until the music has played a few beats' worth of rows.
    machine.setFrameHook([&] {
        ++frames;
        if (shell.phase == IntroPhase::running) beats += shell.beatClock.onBeat;
        if (beats == 6 || frames == 200000) machine.pushKey(27);
    });
    const int status = introMain();
    stop = true;
    audio.join();
    EXPECT_EQ(status, 0);
    EXPECT_GE(beats, 6);
    EXPECT_GT(samples.load(), 0u);
    EXPECT_EQ(machine.vector(8), machine::kBiosTimerVector);
    EXPECT_EQ(machine.pitNextDivisor(), 65536u);
    EXPECT_TRUE(machine.interruptsEnabled());
}

TEST(RealTime, WindowClosedWhileTheInterruptsRun) {
    machine::PcMachine machine;
    machine.makeCurrent();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) machine.advance(kChunkSamples * machine::kPitClocksPerOplSample);
    });
    int frames = 0;
    machine.setFrameHook([&] {
        if (++frames == 500) machine.requestQuit();
    });
    EXPECT_EQ(introMain(), 0);
    stop = true;
    audio.join();
    EXPECT_EQ(machine.vector(8), machine::kBiosTimerVector);
}

}  // namespace
