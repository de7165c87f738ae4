// The whole show on the PC model, in virtual time: start-up, keys, fly-away,
// shutdown, and the failed-allocation path.
#include "shell/intro.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/pc_machine.h"
#include "render3d/scene.h"

namespace {

constexpr uint64_t kClocksPerFrame = host::kPitClockHz / 70;

struct IntroRun {
    int status = -1;
    int mainFrames = 0;
    int exitFrames = 0;
};

// Runs introMain, advancing machine time by one 70 Hz frame per blur pass.
IntroRun runIntro(host::PcMachine& machine, int maxFrames = 5000) {
    IntroRun run;
    machine.makeCurrent();
    machine.setFrameHook([&] {
        (introPhase == IntroPhase::flyingAway ? run.exitFrames : run.mainFrames)++;
        if (run.mainFrames + run.exitFrames >= maxFrames) machine.requestQuit();
        machine.advance(kClocksPerFrame);
    });
    run.status = introMain();
    return run;
}

TEST(Intro, EscapeAlreadyWaitingFliesAwayFromTheStartUpPosition) {
    host::PcMachine machine;
    machine.pushKey(27);
    const IntroRun run = runIntro(machine);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.mainFrames, 0);
    // 50 frames slide x from -50 to 0, 86 forward frames bring z to 202.
    EXPECT_EQ(run.exitFrames, 136);
    EXPECT_FLOAT_EQ(cameras[0].z, 202.0f);
}

TEST(Intro, KeysAreConsumedOnePerFrame) {
    struct Case {
        const char* name;
        std::vector<int> keys;  // -1: an extended key with scan code 27
        int mainFrames;
    };
    const Case cases[] = {
        {"three keys before Escape", {'a', 'b', 3, 27}, 3},
        {"extended key with scan code 27", {-1}, 1},
    };
    for (const Case& c : cases) {
        host::PcMachine machine;
        for (int k : c.keys) {
            if (k < 0) machine.pushExtendedKey(27);
            else machine.pushKey(uint8_t(k));
        }
        const IntroRun run = runIntro(machine);
        EXPECT_EQ(run.mainFrames, c.mainFrames) << c.name;
        EXPECT_GT(run.exitFrames, 0) << c.name;
        EXPECT_EQ(machine.pendingKeys(), 0u) << c.name;
    }
}

TEST(Intro, GivesTheMachineBackAsItFoundIt) {
    host::PcMachine machine({.logPorts = false});
    machine.setFrameHook(nullptr);
    const auto biosVector = machine.vector(8);
    int frames = 0;
    machine.makeCurrent();
    machine.setFrameHook([&] {
        if (++frames == 300) machine.pushKey(27);
        machine.advance(kClocksPerFrame);
    });
    EXPECT_EQ(introMain(), 0);
    EXPECT_EQ(machine.vector(8), biosVector);
    EXPECT_EQ(machine.pitDivisor(), 0xFFFFu);
    EXPECT_TRUE(machine.textMode());
    EXPECT_EQ(machine.liveBlocks(), 0u);
    EXPECT_EQ(machine.mouseHideCalls(), 1);
    EXPECT_GT(machine.timerInterrupts(), 100u);
    EXPECT_EQ(machine.textOutput(), "");
}

TEST(Intro, KeysDuringTheFlyAwayStayWaiting) {
    host::PcMachine machine;
    int frames = 0;
    machine.makeCurrent();
    machine.setFrameHook([&] {
        ++frames;
        if (frames == 1) machine.pushKey(27);
        if (introPhase == IntroPhase::flyingAway && frames == 5) machine.pushKey('x');
        machine.advance(kClocksPerFrame);
    });
    EXPECT_EQ(introMain(), 0);
    EXPECT_EQ(machine.pendingKeys(), 1u);
}

TEST(Intro, WithoutTheWorkBufferItStopsWithAMessageBeforeTheMusic) {
    host::PcMachine machine({.freeParagraphs = 4000, .logPorts = true});
    const auto biosVector = machine.vector(8);
    const IntroRun run = runIntro(machine);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.mainFrames + run.exitFrames, 0);
    EXPECT_TRUE(machine.textMode());
    EXPECT_NE(machine.textOutput().find("Not enough memory"), std::string::npos);
    EXPECT_EQ(machine.vector(8), biosVector);
    EXPECT_EQ(machine.pitDivisor(), 65536u);
    for (const auto& a : machine.portLog()) {
        EXPECT_FALSE(a.isWrite && (a.port == 0x388 || a.port == 0x389 || a.port == 0x40)) << a.port;
    }
}

TEST(Intro, WindowClosedMidShowEndsPromptlyAndCleanly) {
    host::PcMachine machine;
    int frames = 0;
    machine.makeCurrent();
    machine.setFrameHook([&] {
        if (++frames == 50) machine.requestQuit();
        machine.advance(kClocksPerFrame);
    });
    EXPECT_EQ(introMain(), 0);
    EXPECT_EQ(machine.vector(8), host::kBiosTimerVector);
    EXPECT_LT(frames, 50 + 300);
}

}  // namespace
