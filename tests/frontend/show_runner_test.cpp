// The show runner's own promises: where a step leaves machine time and which
// samples it keeps, a cancelled long frame, and one show at a time.
#include "frontend/show_runner.h"

#include <gtest/gtest.h>

#include <vector>

#include "frontend/frame_rate.h"
#include "machine/pc_machine.h"

namespace {

using frontend::Fraction;
using frontend::ShowRunner;

TEST(ShowRunner, AStepEndsAtItsFramesTimeAndKeepsItsSamples) {
    // At the shipped rate and at a rate a capture may ask for: frame n ends
    // at pitClocksAtFrameEnd(n), its samples are the chip's since frame n-1,
    // and the step that ends the show keeps the release, two BIOS ticks at most.
    for (const Fraction rate : {frontend::kVgaRefreshRate, Fraction{30000, 1001}}) {
        SCOPED_TRACE(rate.numerator);
        ShowRunner runner({.framesPerSecond = rate});
        const machine::PcMachine& machine = runner.machine();
        ASSERT_TRUE(runner.start());
        uint64_t samplesKept = 0;
        while (runner.step()) {
            const uint64_t n = runner.frame().number;
            ASSERT_EQ(machine.pitClocks(), frontend::pitClocksAtFrameEnd(n, rate)) << n;
            samplesKept += runner.samples().size();
            ASSERT_EQ(samplesKept, machine.oplSamples()) << n;
            if (n == 100) runner.pressKey(27);
        }
        const uint64_t lastFrameEnd = frontend::pitClocksAtFrameEnd(runner.framesDrawn(), rate);
        EXPECT_GT(runner.framesDrawn(), 100u);
        EXPECT_GT(machine.pitClocks(), lastFrameEnd);
        EXPECT_LE(machine.pitClocks(), lastFrameEnd + 2 * 65536);
        EXPECT_EQ(samplesKept + runner.samples().size(), machine.oplSamples());
        EXPECT_FALSE(runner.step());
    }
}

TEST(ShowRunner, ACancelledFrameStopsTheShowWithinIt) {
    // One frame a minute: the cancel is asked a tenth of a second into it.
    int asked = 0;
    ShowRunner runner({.framesPerSecond = {1, 60}, .cancel = [&] { return ++asked == 3; }});
    ASSERT_TRUE(runner.start());
    EXPECT_FALSE(runner.step());
    EXPECT_TRUE(runner.stopped());
    EXPECT_EQ(asked, 3);
    EXPECT_LT(runner.machine().pitClocks(), machine::kPitClockHz);
    EXPECT_TRUE(runner.machine().textMode());
    EXPECT_EQ(runner.machine().vector(8), machine::kBiosTimerVector);
}

TEST(ShowRunner, TheCoreHoldsOneShowAtATime) {
    // A runner that starts ends the show of the one before: its machine is
    // given back, and it steps no more. A runner starts once.
    ShowRunner first;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.step());
    ShowRunner second;
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(first.stopped());
    EXPECT_EQ(first.phase(), IntroPhase::done);
    EXPECT_TRUE(first.machine().textMode());
    EXPECT_EQ(first.machine().liveBlocks(), 0u);
    EXPECT_FALSE(first.step());
    EXPECT_TRUE(second.step());
    EXPECT_EQ(second.frame().number, 1u);
    EXPECT_FALSE(second.start());
    EXPECT_FALSE(second.error().empty());
}

}  // namespace
