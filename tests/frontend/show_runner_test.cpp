// The show runner's own promises: where a step leaves machine time and which
// samples it keeps, a cancelled long frame, one show at a time, and the
// content each start plays.
#include "frontend/show_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "frontend/frame_rate.h"
#include "machine/pc_machine.h"
#include "remix/remix_file.h"
#include "remix/show_content_block.h"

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

// A hash of each of the show's first 120 frames.
std::vector<size_t> firstFrames(std::span<const uint8_t> content = {}) {
    ShowRunner runner({.content = content});
    EXPECT_TRUE(runner.start()) << runner.error();
    std::vector<size_t> hashes;
    while (hashes.size() < 120 && runner.step()) {
        hashes.push_back(
            std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(runner.indices()), 64000)));
    }
    return hashes;
}

TEST(ShowRunner, EachStartPlaysItsOwnContent) {
    const remix::ParsedRemix parsed = remix::parseRemix(
        "flame-intro remix 1\ntitle Other words\nmessage\n| WWWWWWWWWWWWWWWWWWWW\nsong\n"
        "instrument piano\n  modulator mult=1 level=16 attack=15 decay=4 sustain=6 release=5\n"
        "  carrier mult=1 level=0 attack=15 decay=3 sustain=5 release=5\n"
        "track tempo\n  00 speed 2\ntrack rate\n  00 timer 0\ntrack tune\n  00-60/4 G#4 piano\n"
        "pattern main tempo rate tune - - - - - -\norder main\n");
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    const std::vector<uint8_t> block = remix::buildShowContent(parsed.remix);
    const std::vector<size_t> builtIn = firstFrames();
    EXPECT_NE(firstFrames(block), builtIn) << "the remix's words did not show";
    // A start without content plays the built-in show again.
    EXPECT_EQ(firstFrames(), builtIn);
    // A damaged block is refused, with the reason.
    std::vector<uint8_t> damaged = block;
    damaged.back() ^= 1;
    ShowRunner runner({.content = damaged});
    EXPECT_FALSE(runner.start());
    EXPECT_NE(runner.error().find("fails its checksum"), std::string::npos) << runner.error();
    EXPECT_FALSE(runner.step());
}

}  // namespace
