// The whole show on the PC model, in machine time, stepped by the show
// runner as every host steps it: start-up, keys, fly-away, shutdown, and the
// failed-allocation path.
#include "shell/intro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/effects_state.h"
#include "frontend/show_runner.h"
#include "machine/pc_machine.h"
#include "music/opl_driver.h"
#include "music/sequencer.h"
#include "platform/shared_byte.h"
#include "render3d/render3d_state.h"
#include "shell/display_setup.h"
#include "shell/shell_state.h"

namespace {

using frontend::FramePhase;
using frontend::ShowRunner;

struct IntroRun {
    bool started = false;
    int mainFrames = 0;
    int exitFrames = 0;
};

// A whole show at the shipped time base; `afterFrame` runs after each step
// that drew a frame (keys it presses are read by the next frame's poll).
template <class AfterFrame>
IntroRun runIntro(ShowRunner& runner, AfterFrame afterFrame) {
    IntroRun run;
    run.started = runner.start();
    while (runner.step()) {
        (runner.frame().phase == FramePhase::flyAway ? run.exitFrames : run.mainFrames)++;
        afterFrame(runner);
    }
    return run;
}

IntroRun runIntro(ShowRunner& runner) {
    return runIntro(runner, [](ShowRunner&) {});
}

void pressKeys(ShowRunner& runner, const std::vector<int>& keys) {
    for (int k : keys) {
        if (k < 0) runner.pressExtendedKey(0x1B);  // Alt+]: 0, then scan code 1Bh (27)
        else runner.pressKey(uint8_t(k));
    }
}

TEST(Intro, EscapeAlreadyWaitingFliesAwayFromTheStartUpPosition) {
    ShowRunner runner;
    runner.pressKey(27);
    const IntroRun run = runIntro(runner);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.mainFrames, 0);
    // 50 frames slide x from -50 to 0, 86 forward frames bring z to 202.
    EXPECT_EQ(run.exitFrames, 136);
    EXPECT_FLOAT_EQ(render3d.cameras[0].z, 202.0f);
    EXPECT_EQ(runner.phase(), IntroPhase::done);
    EXPECT_FALSE(runner.stopped());
}

TEST(Intro, EveryWaitingKeyIsReadInTheFrameThatFindsIt) {
    // Keys waiting before the show and keys arriving during it, several a
    // frame (a held key on a slow machine); an Escape among them ends the
    // main phase on the frame that polls it, however many keys come first.
    struct Case {
        const char* name;
        std::vector<int> before;  // -1: Alt+], an extended key with scan code 1Bh (27)
        int keysPerFrame;         // 'a's pressed after each main-phase frame
        int escapeAfterFrame;     // Escape pressed behind them after this frame (0: none)
        int mainFrames;
    };
    std::vector<int> flood(1000, 'x');
    flood.push_back(27);
    const Case cases[] = {
        {"three keys before Escape", {'a', 'b', 3, 27}, 0, 0, 0},
        {"Alt+] is no Escape, the Escape behind it is", {-1, -1, 27}, 0, 0, 0},
        {"a flood of 1000 keys, then Escape", flood, 0, 0, 0},
        {"an extended key, then Escape", {0, 0x48, 27}, 0, 0, 0},
        {"a held key, Escape behind it", {}, 5, 40, 40},
        {"keys without Escape are dropped", {'a', 0, 0x48, 'b'}, 0, 12, 12},
    };
    for (const Case& c : cases) {
        ShowRunner runner;
        pressKeys(runner, c.before);
        const IntroRun run = runIntro(runner, [&](ShowRunner& r) {
            if (r.frame().phase == FramePhase::flyAway) return;
            for (int i = 0; i < c.keysPerFrame; ++i) r.pressKey('a');
            if (int(r.frame().number) == c.escapeAfterFrame) r.pressKey(27);
        });
        EXPECT_EQ(run.mainFrames, c.mainFrames) << c.name;
        EXPECT_GT(run.exitFrames, 0) << c.name;
        EXPECT_EQ(runner.machine().pendingKeys(), 0u) << c.name;
    }
}

TEST(Intro, GivesTheMachineBackAsItFoundIt) {
    ShowRunner runner({.machine = {.logPorts = false}});
    const machine::PcMachine& machine = runner.machine();
    const auto biosVector = machine.vector(8);
    const IntroRun run = runIntro(runner, [](ShowRunner& r) {
        if (r.frame().number == 300) r.pressKey(27);
    });
    EXPECT_TRUE(run.started);
    EXPECT_EQ(machine.vector(8), biosVector);
    EXPECT_EQ(machine.pitNextDivisor(), 65536u);
    // The BIOS's clock reads the machine's time, the show's included.
    EXPECT_NEAR(double(machine.biosTicks()), double(machine.pitClocks() / 65536), 1.0);
    EXPECT_TRUE(machine.textMode());
    EXPECT_EQ(machine.liveBlocks(), 0u);
    EXPECT_EQ(machine.mouseHideCalls(), 1);
    EXPECT_GT(machine.timerInterrupts(), 100u);
    EXPECT_EQ(machine.textOutput(), "");
}

TEST(Intro, InTheFlyAwayKeysAreDroppedAndASecondEscapeEndsItAtOnce) {
    // The fly-away reads the keys as the main phase does: a second Escape
    // ends it on the next frame (a slow machine's half a minute of it can be
    // skipped), anything else is dropped and the whole fly-away runs.
    struct Case {
        const char* name;
        std::vector<int> keys;  // pressed after fly-away frame 5; -1: Alt+]
        int exitFrames;
    };
    const Case cases[] = {
        {"no key", {}, 136},
        {"a letter", {'x'}, 136},
        {"Alt+] (scan code 1Bh)", {-1}, 136},
        {"a second Escape", {27}, 5},
        {"a letter, then Escape", {'x', 27}, 5},
    };
    for (const Case& c : cases) {
        ShowRunner runner;
        runner.pressKey(27);  // the first Escape, before the first frame
        const IntroRun run = runIntro(runner, [&](ShowRunner& r) {
            if (r.frame().number == 5) pressKeys(r, c.keys);
        });
        const machine::PcMachine& machine = runner.machine();
        EXPECT_EQ(run.exitFrames, c.exitFrames) << c.name;
        EXPECT_EQ(machine.pendingKeys(), 0u) << c.name;
        EXPECT_TRUE(machine.textMode()) << c.name;
        EXPECT_EQ(machine.vector(8), machine::kBiosTimerVector) << c.name;
    }
}

TEST(Intro, TheSoundEndsInSilenceWithNoStepAtTheEnd) {
    // The step that ends the show keeps the stop's wait: the voices die away
    // once the fly-away is over, so the last 20 ms are silent as they are,
    // without a fade, and no step on the way down is larger than the music's own.
    ShowRunner runner;
    ASSERT_TRUE(runner.start());
    std::vector<int16_t> sound;
    size_t musicEnd = 0;
    for (bool drawn = true; drawn;) {
        drawn = runner.step();
        sound.insert(sound.end(), runner.samples().begin(), runner.samples().end());
        if (!drawn) break;
        musicEnd = sound.size();
        if (runner.frame().number == 6 * 70) runner.pressKey(27);
    }
    const auto largestStep = [&](size_t from, size_t to) {
        int step = 0;
        for (size_t i = from + 1; i < to; ++i) step = std::max(step, std::abs(sound[i] - sound[i - 1]));
        return step;
    };
    constexpr size_t kTwentyMs = kOplSampleRateHz / 50;
    ASSERT_GT(sound.size(), musicEnd + kTwentyMs);
    EXPECT_TRUE(std::all_of(sound.end() - kTwentyMs, sound.end(), [](int16_t v) { return v == 0; }));
    const int music = largestStep(2 * kOplSampleRateHz, musicEnd);
    EXPECT_GT(music, 100);
    EXPECT_LE(largestStep(musicEnd - 1, sound.size()), music);
}

TEST(Intro, ShortOfMemoryItStopsWithAMessageBeforeTheMusic) {
    // The tables come first (the font goes into them), the work buffer
    // after the screen is set up: either missing ends the show in text mode
    // with nothing held and nothing of the music started.
    struct Case {
        const char* name;
        uint32_t freeParagraphs;
        const char* message;
        int modeSets;
    };
    const Case cases[] = {
        {"no room for the tables", kShowTablesParagraphs - 1u, "supply the intro's tables", 0},
        {"no room for the work buffer", kShowTablesParagraphs + 4039u, "supply the intro's work buffer", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowRunner runner({.machine = {.freeParagraphs = c.freeParagraphs, .logPorts = true}});
        const machine::PcMachine& machine = runner.machine();
        const auto biosVector = machine.vector(8);
        const IntroRun run = runIntro(runner);
        EXPECT_FALSE(run.started);
        EXPECT_TRUE(runner.over());
        EXPECT_FALSE(runner.step());
        EXPECT_EQ(run.mainFrames + run.exitFrames, 0);
        EXPECT_TRUE(machine.textMode());
        EXPECT_EQ(machine.modeSetCount(), c.modeSets);
        EXPECT_NE(machine.textOutput().find(std::string("Not enough memory: DOS could not ") + c.message),
                  std::string::npos)
            << machine.textOutput();
        EXPECT_EQ(machine.liveBlocks(), 0u);
        EXPECT_EQ(machine.vector(8), biosVector);
        EXPECT_EQ(machine.pitDivisor(), 65536u);
        for (const auto& a : machine.portLog()) {
            EXPECT_FALSE(a.isWrite && (a.port == 0x388 || a.port == 0x389 || a.port == 0x40)) << a.port;
        }
    }
}

#if defined(INTRO_DOS_FAR_BLOCK_PARAGRAPHS)
TEST(Intro, AsksDosForTheBlocksTheDosProgramIsCheckedFor) {
    // The DOS program's start-up check and its memory figure are made from
    // the blocks platform/dos/CMakeLists.txt lists; the core must ask for
    // exactly those, in that order.
    ShowRunner runner;
    runner.pressKey(27);
    EXPECT_TRUE(runIntro(runner).started);
    EXPECT_EQ(runner.machine().allocationRequests(), (std::vector<uint32_t>{INTRO_DOS_FAR_BLOCK_PARAGRAPHS}))
        << "update INTRO_DOS_FAR_BLOCK_PARAGRAPHS in platform/dos/CMakeLists.txt to what the core asks for";
}
#endif

TEST(Intro, StoppedBetweenFramesItEndsAtOnceAndCleanly) {
    // A closed window, a signal, a failed output: the show stops after the
    // frame at hand, in either phase, and gives the machine back.
    struct Case {
        const char* name;
        bool escapeFirst;
        uint64_t stopAfterFrame;
    };
    for (const Case& c : {Case{"in the main phase", false, 50}, Case{"in the fly-away", true, 5}}) {
        SCOPED_TRACE(c.name);
        ShowRunner runner;
        if (c.escapeFirst) runner.pressKey(27);
        const IntroRun run = runIntro(runner, [&](ShowRunner& r) {
            if (r.frame().number == c.stopAfterFrame) r.stop();
        });
        const machine::PcMachine& machine = runner.machine();
        EXPECT_EQ(uint64_t(run.mainFrames + run.exitFrames), c.stopAfterFrame);
        EXPECT_TRUE(runner.stopped());
        EXPECT_EQ(runner.phase(), IntroPhase::done);
        EXPECT_EQ(machine.vector(8), machine::kBiosTimerVector);
        EXPECT_EQ(machine.pitNextDivisor(), 65536u);
        EXPECT_TRUE(machine.textMode());
        EXPECT_EQ(machine.liveBlocks(), 0u);
    }
}

TEST(Intro, WithoutAMouseDriverNothingChanges) {
    ShowRunner runner({.machine = {.mouseDriver = false}});
    runner.pressKey(27);
    const IntroRun run = runIntro(runner);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(runner.machine().mouseHideCalls(), 0);
    EXPECT_EQ(run.exitFrames, 136);
}

// Frames of the show's main phase, as VGA memory after each step.
std::vector<std::vector<uint8_t>> showFrames(ShowRunner& runner, int frames, int* beats) {
    std::vector<std::vector<uint8_t>> shown;
    *beats = 0;
    EXPECT_TRUE(runIntro(runner, [&](ShowRunner& r) {
                    if (r.frame().phase != FramePhase::main) return;
                    *beats += r.frame().onBeat;
                    shown.emplace_back(r.indices(), r.indices() + machine::kVgaBytes);
                    if (int(shown.size()) == frames) r.pressKey(27);
                }).started);
    return shown;
}

TEST(Intro, WithoutTheSynthesizerTheMusicIsSilentWithOneBeatAndTheSamePictures) {
    ShowRunner withSynth({.machine = {.logPorts = false}});
    ShowRunner withoutSynth({.machine = {.synthPresent = false, .logPorts = true}});
    int beatsWith = 0, beatsWithout = 0;
    const auto framesWith = showFrames(withSynth, 600, &beatsWith);
    EXPECT_GT(beatsWith, 15);
    const auto framesWithout = showFrames(withoutSynth, 600, &beatsWithout);
    EXPECT_EQ(beatsWithout, 1);
    EXPECT_EQ(shell.playerState.row, 0);
    // Line 0 is an empty beat, so until the first word the two shows agree
    // pixel for pixel; the cube and the dot field keep their course after it.
    for (int f = 0; f < 32; ++f) ASSERT_EQ(framesWith[f], framesWithout[f]) << "frame " << f + 1;
    // Only the two probe writes (and the probe read) reach the synthesizer's
    // ports, at start and at stop; the timer still ran and was given back.
    const machine::PcMachine& without = withoutSynth.machine();
    int oplWrites = 0;
    for (const auto& a : without.portLog()) oplWrites += a.isWrite && (a.port == 0x388 || a.port == 0x389);
    EXPECT_EQ(oplWrites, 4);
    EXPECT_GT(without.timerInterrupts(), 600u * 50 / 70 - 5);
    EXPECT_EQ(without.vector(8), machine::kBiosTimerVector);
    EXPECT_EQ(without.pitNextDivisor(), 65536u);
}

// Everything a run shows and plays, folded into one number per frame.
struct ShowRecord {
    std::vector<uint64_t> frameHashes;  // VGA memory and DAC after each step
    std::vector<int16_t> samples;       // the music's end included
    bool operator==(const ShowRecord&) const = default;
};

uint64_t fold(uint64_t hash, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3u;  // FNV-1a
    return hash;
}

ShowRecord recordShow(bool synth, int mainFrames) {
    ShowRecord record;
    ShowRunner runner({.machine = {.synthPresent = synth}, .sound = [&](const int16_t* s, size_t n) {
                           record.samples.insert(record.samples.end(), s, s + n);
                       }});
    EXPECT_TRUE(runIntro(runner, [&](ShowRunner& r) {
                    uint64_t hash = fold(0xCBF29CE484222325u, r.indices(), machine::kVgaBytes);
                    hash = fold(hash, &r.dac()[0][0], sizeof(machine::PcMachine::Dac));
                    record.frameHashes.push_back(hash);
                    if (r.frame().number == uint64_t(mainFrames)) r.pressKey(27);
                }).started);
    return record;
}

TEST(Intro, ASecondShowInTheSameProcessIsTheFirstOneAgain) {
    // Long enough for the song to use its depth and effect state and for the
    // phase to matter; with and without the synthesizer in between, whose
    // probe must not stick.
    const ShowRecord first = recordShow(true, 900);
    ASSERT_GT(first.frameHashes.size(), 900u);
    const ShowRecord silent = recordShow(false, 200);
    const ShowRecord second = recordShow(true, 900);
    EXPECT_EQ(second.frameHashes.size(), first.frameHashes.size());
    EXPECT_TRUE(second.frameHashes == first.frameHashes) << "the pictures differ";
    EXPECT_TRUE(second.samples == first.samples) << "the sound differs";
    EXPECT_TRUE(recordShow(false, 200) == silent);
}

// Whatever the shell's, the renderer's and the effects' records hold when a
// show starts, it is the show of a fresh program: start-up resets them.
TEST(Intro, AShowOverScribbledStateIsTheFirstOneAgain) {
    const ShowRecord first = recordShow(true, 300);
    const auto scribble = [](auto& record) { std::memset((void*)&record, 0xA5, sizeof record); };
    scribble(shell);
    scribble(render3d);
    scribble(effects);
    EXPECT_TRUE(recordShow(true, 300) == first);
}

}  // namespace
