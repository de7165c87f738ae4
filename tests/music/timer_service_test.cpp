// Starting and stopping the player: the timer, the vector, the chip's reset,
// and the handler running from the model's timer interrupt.
#include <algorithm>

#include "tests/music/music_test_support.h"

namespace musictest {
namespace {

constexpr platform::InterruptVector kOurHandler{0x0000, machine::kHandlerSegment};

// Row 0 sets speed 2 (channel 0) and the slowest timer rate (channel 1), as
// the intro's song does, and plays a note on channel 2.
ModuleBuilder introLikeSong() {
    ModuleBuilder b;
    b.instrument(1, kOrgan).pattern({1, 2, 3, 0, 0, 0, 0, 0, 0});
    b.track(0, {0xC0});
    b.track(1, sparseTrack({{0, {.command = kCommandSpeedOrTimer, .parameter = 2}}}));
    b.track(2, sparseTrack({{0, {.command = kCommandSpeedOrTimer, .parameter = 0}}}));
    b.track(3, sparseTrack({{0, {1, 4, 1}}, {32, {5, 4, 1}}}));
    return b;
}

using TimerServiceTest = PlayerTest;

TEST_F(TimerServiceTest, StartInModeZeroHooksTheTimerAtFiftyPerSecond) {
    start(introLikeSong(), 0);
    EXPECT_EQ(machine_.vector(8), kOurHandler);
    EXPECT_EQ(music.timer.savedTimerVector, machine::kBiosTimerVector);
    EXPECT_TRUE(machine_.interruptsEnabled());
    EXPECT_EQ(state_.speed, 6);
    EXPECT_EQ(state_.tickCounter, 6);

    // The new divisor counts from the next reload: the BIOS's 65 536 clocks
    // first, then 23 863 each. The sixth interrupt plays row 0, which slows the timer.
    machine_.advance(65536 + 5 * 23863 + 10);
    EXPECT_EQ(machine_.timerInterrupts(), 6u);
    EXPECT_EQ(machine_.endOfInterrupts(), 6u);
    EXPECT_EQ(state_.row, 1);
    EXPECT_EQ(state_.speed, 2);
    EXPECT_EQ(divisorWrites(machine_.portLog()), (std::vector<uint16_t>{0xFFFF}));
    machine_.advance(2 * 65535 + 10);
    EXPECT_EQ(machine_.pitDivisor(), 0xFFFFu);
    EXPECT_EQ(state_.row, 2);
}

// What a run leaves behind (the depth bits, the timer's clocks) does not
// reach the next start in the same process.
TEST_F(TimerServiceTest, ASecondStartPlaysAsTheFirst) {
    ModuleBuilder song = introLikeSong();
    song.pattern({1, 2, 3, 4, 0, 0, 0, 0, 0}).order({1});
    song.track(4, sparseTrack({{0, {.command = kCommandExtended, .parameter = 1}},
                               {20, {.command = kCommandExtended, .parameter = 11}}}));
    struct Run {
        std::vector<RegWrite> writes;
        std::vector<uint16_t> divisors;
        uint32_t missedBiosTicks;
    };
    const auto run = [&] {
        start(song, 0);
        machine_.advance(65536 + 6 * 23863 + 60 * 65535);  // past row 20
        stopMusic();
        return Run{registerWrites(machine_.portLog()), divisorWrites(machine_.portLog()), missedBiosTicks()};
    };
    const Run first = run();
    ASSERT_EQ(music.sequencer.depthBits, opl2::kDeepTremolo | opl2::kDeepVibrato);
    const Run second = run();
    EXPECT_EQ(second.writes, first.writes);
    EXPECT_EQ(second.divisors, first.divisors);
    EXPECT_EQ(second.missedBiosTicks, first.missedBiosTicks);
}

TEST_F(TimerServiceTest, StartWritesTheDivisorLowByteFirstAndNothingToTheCommandPort) {
    bytes_ = introLikeSong().bytes();
    module_ = {bytes_.data(), uint16_t(bytes_.size())};
    startMusic(module_, state_, 0);
    std::vector<std::pair<uint16_t, uint8_t>> timerPorts;
    for (const auto& a : machine_.portLog()) {
        if (a.isWrite && (a.port == 0x40 || a.port == 0x43)) timerPorts.emplace_back(a.port, a.value);
    }
    EXPECT_EQ(timerPorts, (std::vector<std::pair<uint16_t, uint8_t>>{{0x40, 0x37}, {0x40, 0x5D}}));
}

TEST_F(TimerServiceTest, StopGivesTheTimerBackAndLeavesTheChipReset) {
    start(introLikeSong(), 0);
    machine_.advance(40 * 23863);
    ASSERT_NE(machine_.opl()->registerValue(0xB2), 0);  // a note is keyed
    machine_.clearPortLog();
    stopMusic();
    EXPECT_EQ(machine_.vector(8), machine::kBiosTimerVector);
    EXPECT_EQ(divisorWrites(machine_.portLog()), (std::vector<uint16_t>{0}));  // 65 536, as the BIOS had it
    EXPECT_TRUE(machine_.interruptsEnabled());
    // The reset's 256 writes reach the chip over about 8 ms of bus time.
    machine_.advance(machine::kPitClockHz / 100);
    for (int reg = 0x01; reg <= 0xFF; ++reg) {
        const uint8_t expected = reg == 0x01 ? 0x20 : (reg >= 0x40 && reg <= 0x5F ? 0x3F : 0x00);
        EXPECT_EQ(machine_.opl()->registerValue(uint8_t(reg)), expected) << std::hex << reg;
    }
    // The work area keeps its last values.
    EXPECT_NE(state_.row, 0);
}

TEST_F(TimerServiceTest, ModeOneLeavesTimerAndVectorAloneButStillResetsAtStop) {
    start(introLikeSong(), 1);
    EXPECT_EQ(machine_.vector(8), machine::kBiosTimerVector);
    for (int i = 0; i < 6; ++i) timerHandler();
    EXPECT_EQ(machine_.endOfInterrupts(), 6u);
    EXPECT_EQ(divisorWrites(machine_.portLog()), (std::vector<uint16_t>{0xFFFF}));  // parameter 0 still acts
    machine_.clearPortLog();
    stopMusic();
    EXPECT_TRUE(divisorWrites(machine_.portLog()).empty());
    EXPECT_EQ(registerWrites(machine_.portLog()).size(), 27u + 1u + 256u);  // release + probe + reset
}

// The music ends as the voices die away, not in one sample: every channel is
// keyed off on its own pitch at release rate 11, and the reset comes two
// ticks of the BIOS's timer later, by when the chip is silent.
TEST_F(TimerServiceTest, StopReleasesEveryVoiceAndResetsOnlyOnceTheyAreSilent) {
    ModuleBuilder song = introLikeSong();
    song.instrument(2, kFmBass);
    song.track(3, sparseTrack({{0, {1, 4, 1}}, {1, {8, 5, 2}}}));
    song.pattern({1, 2, 3, 3, 3, 3, 3, 3, 3}).order({1});
    start(song, 0);
    machine_.advance(65536 + 40 * 23863);
    std::vector<int16_t> sound;
    machine_.setWaitHook([&](uint64_t clocks) {
        machine_.advance(clocks, [&](const int16_t* s, size_t n) { sound.insert(sound.end(), s, s + n); });
    });
    uint8_t keyedBlock[9];
    for (int ch = 0; ch < 9; ++ch) keyedBlock[ch] = machine_.opl()->registerValue(uint8_t(0xB0 + ch));
    ASSERT_TRUE(keyedBlock[2] & opl2::kKeyOn);
    machine_.clearPortLog();
    stopMusic();

    const std::vector<RegWrite> writes = registerWrites(machine_.portLog());
    ASSERT_EQ(writes.size(), 27u + 1u + 256u);
    for (int ch = 0; ch < 9; ++ch) {
        const uint8_t op = operatorOffset[ch];
        EXPECT_EQ(writes[3 * ch], (RegWrite{uint8_t(0x80 + op), 0x0B}));
        EXPECT_EQ(writes[3 * ch + 1], (RegWrite{uint8_t(0x83 + op), 0x0B}));
        EXPECT_EQ(writes[3 * ch + 2], (RegWrite{uint8_t(0xB0 + ch), uint8_t(keyedBlock[ch] & ~opl2::kKeyOn)}));
    }
    // Two ticks of the BIOS's timer at most, one at least, between the last
    // key-off and the reset's first write.
    uint64_t keyedOffAt = 0;
    uint64_t resetAt = 0;
    int dataWrites = 0;
    for (const auto& a : machine_.portLog()) {
        if (!a.isWrite || a.port != 0x389) continue;
        if (++dataWrites == 27) keyedOffAt = a.pitClock;
        if (dataWrites == 29) resetAt = a.pitClock;
    }
    EXPECT_GE(resetAt - keyedOffAt, 65536u);
    EXPECT_LE(resetAt - keyedOffAt, 2 * 65536u);
    // What the chip played meanwhile: loud at first, silent for good before
    // the reset, which then changes nothing audible.
    ASSERT_GE(sound.size(), 2000u);
    EXPECT_GT(*std::max_element(sound.begin(), sound.begin() + 200), 500);
    const size_t silentFrom = 2016 + 64;  // the longest release at rate 11, and the writes' bus time
    EXPECT_TRUE(std::all_of(sound.begin() + silentFrom, sound.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(TimerServiceTest, CountsTheBiosTicksItsHandlerTakesFromTheBios) {
    // Every interrupt of ours is one the BIOS's handler misses: the count
    // follows the machine's time (to within the tick in progress) whatever
    // divisors the song sets. Each case runs on a fresh machine.
    struct Case {
        const char* name;
        bool synth;  // without, the divisor stays at the start's 23 863
        uint8_t mode;
        double seconds;  // machine time with the music playing
        bool counted;    // mode 1 leaves the timer to others: nothing is missed
    };
    const Case cases[] = {
        {"the song's slowest rate", true, 0, 30.0, true},
        {"fifty a second all along", false, 0, 30.0, true},
        {"under one tick", true, 0, 0.05, true},
        {"the timer left alone", true, 1, 30.0, false},
    };
    for (const Case& c : cases) {
        machine::PcMachine machine({.synthPresent = c.synth});
        machine.makeCurrent();
        const std::vector<uint8_t> bytes = introLikeSong().bytes();
        const AmdModule module{bytes.data(), uint16_t(bytes.size())};
        PlayerState state{};
        startMusic(module, state, c.mode);
        const uint64_t clocks = uint64_t(c.seconds * machine::kPitClockHz);
        machine.advance(clocks);
        stopMusic();
        const double expected = c.counted ? double(clocks / 65536) : 0.0;
        EXPECT_NEAR(double(missedBiosTicks()), expected, 1.0) << c.name;
        // With a synthesizer the stop waits two of the BIOS's own ticks for
        // the voices to die away.
        const uint32_t ownTicks = (c.counted ? 0u : uint32_t(clocks / 65536)) + (c.synth ? kReleaseBiosTicks : 0u);
        EXPECT_EQ(machine.biosTicks(), ownTicks) << c.name << ": the BIOS's own count";
    }
}

class NoSynthTimerTest : public PlayerTest {
protected:
    NoSynthTimerTest() : PlayerTest(false) {}
};

TEST_F(NoSynthTimerTest, WithoutSynthesizerTheHandlerRunsButNothingAdvances) {
    start(introLikeSong(), 0);
    machine_.advance(65536 + 49 * 23863);  // about one second: 50 interrupts
    EXPECT_EQ(machine_.timerInterrupts(), 50u);
    EXPECT_EQ(machine_.endOfInterrupts(), 50u);
    EXPECT_EQ(state_.row, 0);
    EXPECT_EQ(state_.tickCounter, 6);
    EXPECT_EQ(machine_.pitDivisor(), 23863u);
    for (const auto& a : machine_.portLog()) {
        EXPECT_FALSE(a.port == 0x388 || a.port == 0x389) << "the tick touched the chip";
    }
    stopMusic();
    EXPECT_EQ(machine_.vector(8), machine::kBiosTimerVector);
    EXPECT_FALSE(music.driver.synthPresent);
}

TEST_F(TimerServiceTest, StartClearsTheWorkAreaBeforeIndexing) {
    state_.row = 17;
    state_.channel[4].volume = 9;
    state_.trackStart[500] = 1234;
    start(introLikeSong(), 1);
    EXPECT_EQ(state_.row, 0);
    EXPECT_EQ(state_.channel[4].volume, 0);
    EXPECT_EQ(state_.trackStart[500], 0);
    EXPECT_NE(state_.trackStart[3], 0);
}

}  // namespace
}  // namespace musictest
