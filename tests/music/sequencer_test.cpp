// The sequencer: tick counting, reading rows, the sixteen commands, the
// effects and the position logic.
#include "tests/music/music_test_support.h"

namespace musictest {
namespace {

using SequencerTest = PlayerTest;

// Organ on channel 1 with `rows`, speed 1 set on channel 0 in row 0 so that
// every tick is a row tick.
ModuleBuilder speedOne(const std::map<int, Ev>& rows) {
    // Pattern 0 puts track 2, the speed command, on channel 0 and the rows under test on channel
    // 1, so tests look at channel[1] and registers such as 0xA1.
    ModuleBuilder b;
    b.instrument(1, kOrgan).pattern({2, 1, 0, 0, 0, 0, 0, 0, 0});
    b.track(0, {0xC0}).track(1, sparseTrack(rows));
    // The command takes effect only when row 0 is played, so the five ticks before it still run
    // and tests need skipToFirstRow first.
    b.track(2, sparseTrack({{0, {.command = kCommandSpeedOrTimer, .parameter = 1}}}));
    return b;
}

TEST_F(SequencerTest, FirstRowTickIsTheSixthCall) {
    start(ModuleBuilder::oneChannel(0, {{0, {1, 4, 1}}}).instrument(1, kOrgan));
    for (int call = 1; call <= 5; ++call) {
        EXPECT_TRUE(tick().empty()) << "call " << call;
        EXPECT_EQ(state_.row, 0);
    }
    EXPECT_EQ(tick().size(), 16u);
    // Row holds the next row to play, so it is already 1 once row 0 has been read.
    EXPECT_EQ(state_.row, 1);
    // A row tick reloads the counter from the speed, which starts at 6.
    EXPECT_EQ(state_.tickCounter, 6);
}

TEST_F(SequencerTest, WithSpeedOneEveryTickIsARowTickAndEffectsNeverRun) {
    // A slide on row 0 followed by an empty run: with speed 1 nothing slides after row 0.
    start(speedOne({{0, {1, 4, 1, kCommandSlideUp, 3}}}));
    skipToFirstRow();
    const auto row0 = tick();
    // The row tick itself performs one step of the slide before triggerNote sounds the note, so
    // 1377 + 3 comes first and the plain pitch second.
    EXPECT_EQ(pitchesWritten(row0, 1), (std::vector<int>{1380, 1377}));  // slide step, then the plain note
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(tick().empty());
    EXPECT_EQ(state_.row, 11);
}

TEST_F(SequencerTest, RowAndOrderPositionRunThroughTheSongAndLoop) {
    // speedOne already added pattern 0, so the pattern added next is number 1. Only pattern 0
    // carries the speed command; the speed has to persist through the silent pattern for the row
    // count to hold.
    ModuleBuilder b = speedOne({});
    b.order({0, 1, 0}).pattern({0, 0, 0, 0, 0, 0, 0, 0, 0});
    start(b);
    skipToFirstRow();
    std::vector<std::pair<int, int>> seen;
    // Two ticks more than the 192 rows of the song show the position going back to 0 and the rows
    // running on from there.
    for (int t = 0; t < 3 * 64 + 2; ++t) {
        tick();
        seen.emplace_back(state_.orderPos, state_.row);
    }
    for (int t = 0; t < 3 * 64 + 2; ++t) {
        // For example t = 63 has played 64 rows, which gives row 0 of position 1, and t = 191 has
        // played 192, which gives row 0 of position 0.
        const int played = t + 1;  // rows played so far
        const int expectedRow = played % 64;
        const int expectedPos = (played / 64) % 3;
        EXPECT_EQ(seen[t], std::make_pair(expectedPos, expectedRow)) << "tick " << t;
    }
}

TEST_F(SequencerTest, ArpeggioCyclesThreeNotesOverTheEffectTicks) {
    start(ModuleBuilder::oneChannel(2, {{0, {10, 3, 1, kCommandArpeggio, 47}}}).instrument(1, kOrgan));
    skipToFirstRow();
    tick();  // row tick: the note starts
    // Parameter 47 means 4 and 7 semitones above the note. From note 10 in octave 3, 10 + 4 = 14
    // carries over to note 2 of octave 4 (1397), and 10 + 7 = 17 to note 5 (1466). The effect
    // ticks begin with the plain note and cycle.
    EXPECT_EQ(pitchesWritten(tick(5), 2), (std::vector<int>{1267, 1397, 1466, 1267, 1397}));
}

TEST_F(SequencerTest, ArpeggioAboveOctaveSevenStaysOnItsTopNote) {
    struct Case {
        uint8_t note, octave, parameter;
        std::vector<int> pitches;
    } cases[] = {
        {12, 7, 12, {2713, 2713, 2713}},  // x = 1 from B-7: B-7 again
        {12, 6, 12, {2369, 2409, 2429}},  // B-6, then C-7 and C#7
        {1, 2, 0, {}},                    // parameter 0: no step
    };
    for (const auto& c : cases) {
        // SetUp is called again by hand so that each case starts with a fresh player state; start
        // would otherwise build on what the case before left.
        SetUp();
        start(ModuleBuilder::oneChannel(0, {{0, {c.note, c.octave, 1, kCommandArpeggio, c.parameter}}})
                  .instrument(1, kOrgan));
        skipToFirstRow();
        tick();
        EXPECT_EQ(pitchesWritten(tick(3), 0), c.pitches) << int(c.note) << "/" << int(c.octave);
    }
}

TEST_F(SequencerTest, SlidesClampAtTheEndsOfThePitchScale) {
    // Slide down 20 from C-0 (pitch 1): stops at 0 with pitchOffset -1; then up 5 gives 5.
    start(speedOne({{0, {1, 0, 1, kCommandSlideDown, 20}}, {1, {0, 0, 0, kCommandSlideUp, 5}}}));
    skipToFirstRow();
    EXPECT_EQ(pitchesWritten(tick(), 1), (std::vector<int>{0, 1}));  // slide step, plain note
    EXPECT_EQ(state_.channel[1].pitchOffset, -1);
    // The slide continues from the stored offset and not from the plain note sounded last: 1 - 1 +
    // 5 = 5, which leaves an offset of 4.
    EXPECT_EQ(pitchesWritten(tick(), 1), (std::vector<int>{5}));
    EXPECT_EQ(state_.channel[1].pitchOffset, 4);

    SetUp();
    start(speedOne({{0, {12, 7, 1, kCommandSlideUp, 10}}}));
    skipToFirstRow();
    // The note is already at the top of the scale, so the slide writes 2713 again and stores no
    // offset that a later slide down would have to undo.
    EXPECT_EQ(pitchesWritten(tick(), 1), (std::vector<int>{2713, 2713}));
    EXPECT_EQ(state_.channel[1].pitchOffset, 0);
}

TEST_F(SequencerTest, SlideInTheRowOfANoteStartsAtThePlainNoteAndMovesEveryTick) {
    start(ModuleBuilder::oneChannel(0, {{0, {1, 4, 1, kCommandSlideUp, 3}}}).instrument(1, kOrgan));
    skipToFirstRow();
    const auto row = tick();
    // Two writes for the slide step and sixteen from triggerNote.
    ASSERT_EQ(row.size(), 18u);
    EXPECT_EQ(pitchOf(row[0].value, row[1].value), 1380);  // the slide's first step, before triggerNote
    // Triggering the note leaves the offset of 3 from the row tick in place, so the first effect
    // tick gives 1377 + 6 = 1383.
    EXPECT_EQ(pitchesWritten(tick(5), 0), (std::vector<int>{1383, 1386, 1389, 1392, 1395}));
}

TEST_F(SequencerTest, EffectsStopInsideAnEmptyRun) {
    start(ModuleBuilder::oneChannel(0, {{0, {1, 4, 1, kCommandSlideUp, 3}}, {2, {0, 0, 0, kCommandSlideUp, 3}}})
              .instrument(1, kOrgan));
    skipToFirstRow();
    tick(6);                                  // row 0 and its effect ticks
    EXPECT_TRUE(tick(6).empty());             // row 1: an empty run
    // Row 2 names no instrument, so there is no upload: two level writes, then an A0 and B0 pair
    // on the row tick and on each of the five effect ticks.
    EXPECT_EQ(tick(6).size(), 2u + 2u * 6u);  // row 2: updateVolume, then six slide steps
}

TEST_F(SequencerTest, TonePortamentoStopsAtItsTarget) {
    // From F-0 (116) towards E-0 (90) at 10 per step: 106, 96, 90, 90.
    const Ev glide{5, 0, 0, kCommandTonePortamento, 10};
    start(speedOne({{0, {6, 0, 1}},
                    {1, glide},
                    {2, glide},
                    {3, glide},
                    {4, glide},
                    {5, {0, 0, 0, kCommandTonePortamento, 0}}}));
    skipToFirstRow();
    tick();
    std::vector<int> pitches;
    for (int i = 0; i < 4; ++i) {
        for (int p : pitchesWritten(tick(), 1)) pitches.push_back(p);
    }
    // The third step would give 86, below the target, so it stops at 90. Once there, a step still
    // writes the target pitch again.
    EXPECT_EQ(pitches, (std::vector<int>{106, 96, 90, 90}));
    // The offset is counted from the note that was triggered, so the channel must keep F-0 until
    // another note replaces it.
    EXPECT_EQ(state_.channel[1].note, 6);  // portamento does not take the note
    EXPECT_EQ(state_.channel[1].portaTarget, 90);
    EXPECT_TRUE(pitchesWritten(tick(), 1).empty());  // no note: the row action does nothing
    // Parameter 0 keeps the earlier speed instead of setting it to 0.
    EXPECT_EQ(state_.channel[1].portaSpeed, 10);

    // The glide starts from the note plus its offset and must not overshoot. In the first case 5 -
    // 10 is held at 1, which brings the offset back to 0; in the second 1 + 30 is held at 21,
    // which is 20 above the note.
    struct Case {
        Ev first, glide;
        int pitch, offset;
    } cases[] = {
        {{1, 0, 1, kCommandSlideUp, 4}, {1, 0, 0, kCommandTonePortamento, 10}, 1, 0},  // from pitch 5 down to 1
        {{1, 0, 1}, {2, 0, 0, kCommandTonePortamento, 30}, 21, 20},                    // from 1 up to C#0 (21)
    };
    for (const auto& c : cases) {
        SetUp();
        start(speedOne({{0, c.first}, {1, c.glide}}));
        skipToFirstRow();
        tick();
        EXPECT_EQ(pitchesWritten(tick(), 1), (std::vector<int>{c.pitch}));
        EXPECT_EQ(state_.channel[1].pitchOffset, c.offset);
    }
}

TEST_F(SequencerTest, TonePortamentoWithParameterZeroUsesTheLastNonzeroParameterOfAnyCommand) {
    // The 33 serves as a volume in row 0 and as the glide speed in row 1.
    start(speedOne({{0, {1, 2, 1, kCommandVolume, 33}}, {1, {3, 2, 0, kCommandTonePortamento, 0}}}));
    skipToFirstRow();
    tick();
    EXPECT_EQ(state_.channel[1].portaSpeed, 33);
    const auto w = tick();
    // C-2 lies at 2 * 344 + 1 = 689, and one step of 33 towards note 3 gives 722.
    EXPECT_EQ(pitchesWritten(w, 1), (std::vector<int>{688 + 1 + 33}));
    // Register 0x21 is the first one an upload to channel 1 writes, so its absence shows that the
    // note was not triggered again.
    for (const auto& x : w) EXPECT_NE(x.reg, 0x20 + 1) << "no instrument upload";
}

TEST_F(SequencerTest, TonePortamentoEffectTicksGlideWithoutANewAttack) {
    start(ModuleBuilder::oneChannel(0, {{0, {1, 4, 1}}, {1, {5, 4, 0, kCommandTonePortamento, 30}}})
              .instrument(1, kOrgan));
    skipToFirstRow();
    tick(6);
    const auto w = tick(6);
    // The six ticks are the row tick and five effect ticks. From 1377 in steps of 30 the third
    // would give 1467, so it stops at 1466.
    EXPECT_EQ(pitchesWritten(w, 0), (std::vector<int>{1407, 1437, 1466, 1466, 1466, 1466}));
    for (const auto& x : w) {
        if (x.reg == 0xB0) {
            // Each B0 write must keep the key bit set; clearing it and setting it again would
            // restart the envelope.
            EXPECT_TRUE(x.value & 0x20) << "no key-off";
        }
    }
}

// Six order positions over patterns 0..3 (or `order`), at speed 1.
ModuleBuilder jumpSong(std::map<int, Ev> pattern2Channel3, std::map<int, Ev> pattern2Channel5 = {},
                       std::vector<uint8_t> order = {0, 1, 2, 3, 1, 2}) {
    ModuleBuilder b;
    b.instrument(1, kOrgan).order(order);
    // Patterns are numbered in the order of these calls. Pattern 0 holds the speed command on
    // channel 0, so an order list must play it first for the tick counts in the tests to hold.
    b.pattern({4, 0, 0, 0, 0, 0, 0, 0, 0});
    b.pattern({0, 0, 0, 0, 0, 0, 0, 0, 0});
    b.pattern({0, 0, 0, 1, 0, 2, 0, 0, 0});
    b.pattern({0, 0, 0, 3, 0, 0, 0, 0, 0});
    b.track(0, {0xC0}).track(1, sparseTrack(pattern2Channel3)).track(2, sparseTrack(pattern2Channel5));
    // Pattern 3, channel 3: an event on every row from 8 on, note = 1 + row % 12.
    std::map<int, Ev> marks;
    // Rows 0 to 7 become one empty run, so a seek to a later row has to pass both a run and single
    // events. The note tells which row was read.
    for (int r = 8; r < 64; ++r) marks[r] = {uint8_t(1 + r % 12), 3, 0};
    b.track(3, sparseTrack(marks));
    b.track(4, sparseTrack({{0, {.command = kCommandSpeedOrTimer, .parameter = 1}}}));
    return b;
}

TEST_F(SequencerTest, PatternBreakContinuesAtItsRowOfTheNextPosition) {
    start(jumpSong({{5, {.command = kCommandPatternBreak, .parameter = 10}}}));
    // Five ticks before the first row, two whole patterns of 64 rows, and rows 0 to 5 of the
    // third.
    tick(5 + 2 * 64 + 6);  // through row 5 of position 2
    EXPECT_EQ(state_.orderPos, 3);
    EXPECT_EQ(state_.row, 10);
    // The top bit marks an empty run and the zero count means no rows are left in it, so the next
    // row tick reads an event.
    EXPECT_EQ(state_.skipCount[3], 0x80);  // seeked, effects off
    tick();                                // row 10: the channel's event with note 1 + 10 % 12
    EXPECT_EQ(state_.channel[3].note, 11);
    EXPECT_EQ(state_.row, 11);
}

TEST_F(SequencerTest, BreakRowIsTakenAndSixtyThree) {
    // 73 AND 63 is 9.
    start(jumpSong({{5, {.command = kCommandPatternBreak, .parameter = 64 + 9}}}));
    tick(5 + 2 * 64 + 6);
    EXPECT_EQ(state_.row, 9);
}

// The song has six positions, numbered 0 to 5, so 6 is the first value past the end.
TEST_F(SequencerTest, JumpsBeyondTheSongRestartIt) {
    struct Case {
        const char* name;
        uint8_t command, parameter;
    } cases[] = {
        {"jump to position 6 of 6", kCommandPositionJump, 6},
        {"jump to position 100", kCommandPositionJump, 100},
    };
    for (const auto& c : cases) {
        SetUp();
        start(jumpSong({{5, {.command = c.command, .parameter = c.parameter}}}));
        tick(5 + 2 * 64 + 6);
        EXPECT_EQ(state_.orderPos, 0) << c.name;
        EXPECT_EQ(state_.row, 0) << c.name;
    }
}

TEST_F(SequencerTest, PatternBreakOnTheLastPositionRestartsAtRowZero) {
    // With only two positions, pattern 2 is the last. The break's row 10 is dropped when the song
    // restarts.
    start(jumpSong({{5, {.command = kCommandPatternBreak, .parameter = 10}}}, {}, {0, 2}));
    tick(5 + 64 + 6);
    EXPECT_EQ(state_.orderPos, 0);
    EXPECT_EQ(state_.row, 0);
}

// Channels are read in ascending order and each jump replaces the whole target of the one before,
// both position and row. In the first part the break on channel 5 leads to position 3, not to 4 or
// 5; in the second the jump on channel 5 also discards row 20.
TEST_F(SequencerTest, TheHighestChannelsJumpStands) {
    start(jumpSong({{5, {.command = kCommandPositionJump, .parameter = 4}}},
                   {{5, {.command = kCommandPatternBreak, .parameter = 20}}}));
    tick(5 + 2 * 64 + 6);
    EXPECT_EQ(state_.orderPos, 3);
    EXPECT_EQ(state_.row, 20);

    SetUp();
    start(jumpSong({{5, {.command = kCommandPatternBreak, .parameter = 20}}},
                   {{5, {.command = kCommandPositionJump, .parameter = 4}}}));
    tick(5 + 2 * 64 + 6);
    EXPECT_EQ(state_.orderPos, 4);
    EXPECT_EQ(state_.row, 0);
}

TEST_F(SequencerTest, EffectsAfterAJumpToRowZeroGoOnButStopAfterASeek) {
    // Speed 6 this time: a slide on channel 3 in the row that jumps.
    struct Case {
        uint8_t command, parameter;
        // The slide on channel 3 writes two registers per step, so five effect ticks give ten
        // writes if it is still running.
        size_t effectWrites;
    } cases[] = {
        {kCommandPositionJump, 1, 5 * 2},  // row 0 comes next: the channels' last effects keep running
        {kCommandPatternBreak, 1, 0},      // seekRow: every channel's effects are off
    };
    for (const auto& c : cases) {
        SetUp();
        ModuleBuilder b;
        b.instrument(1, kOrgan).order({0, 0}).pattern({0, 1, 0, 2, 0, 0, 0, 0, 0});
        b.track(0, {0xC0}).track(1, sparseTrack({{0, {.command = c.command, .parameter = c.parameter}}}));
        b.track(2, sparseTrack({{0, {1, 4, 1, kCommandSlideUp, 2}}}));
        start(b);
        skipToFirstRow();
        tick();
        EXPECT_EQ(tick(5).size(), c.effectWrites) << int(c.command);
    }
}

// Parameters 1 to 31 set the speed, and from 32 on they set the rate: the divisor is the timer's
// 1193182 Hz clock divided by the parameter, rounded down, so 50 gives 23863. In mode 1 a rate of
// 50 writes nothing, but 0 still writes 0xFFFF.
TEST_F(SequencerTest, CommandSevenSetsSpeedOrTimerRate) {
    struct Case {
        uint8_t parameter, mode;
        std::vector<uint16_t> divisors;
        uint8_t speed;
    } cases[] = {
        {50, 0, {23863}, 6}, {32, 0, {37286}, 6}, {127, 0, {9395}, 6}, {0, 0, {0xFFFF}, 6},
        {0, 1, {0xFFFF}, 6}, {50, 1, {}, 6},      {3, 0, {}, 3},       {31, 1, {}, 31},
    };
    for (const auto& c : cases) {
        SetUp();
        start(ModuleBuilder::oneChannel(4, {{0, {.command = kCommandSpeedOrTimer, .parameter = c.parameter}}}),
              c.mode);
        skipToFirstRow();
        tick();
        // tick clears the log before it runs, so only divisors written by this one row tick are
        // found.
        EXPECT_EQ(divisorWrites(machine_.portLog()), c.divisors) << int(c.parameter) << " mode " << int(c.mode);
        EXPECT_EQ(state_.speed, c.speed);
        EXPECT_EQ(state_.tickCounter, c.speed);
    }
}

TEST_F(SequencerTest, NoteWithoutInstrumentMovesTheSoundingNoteOnlyThroughASlide) {
    start(speedOne({{0, {1, 4, 1}}, {1, {5, 4}}, {2, {8, 3, 0, kCommandSlideUp, 0}}}));
    skipToFirstRow();
    tick();
    const auto plain = tick();  // note, no instrument, command 0: levels only, nothing keyed
    EXPECT_EQ(plain.size(), 0u);
    // The note and octave are stored although nothing was written, so a later effect counts from
    // them.
    EXPECT_EQ(state_.channel[1].note, 5);
    EXPECT_EQ(state_.channel[1].octave, 4);
    const auto moved = tick();
    // A slide by 0 still writes the pitch, and that is what moves the sounding note to the new
    // one. The two writes are the A and B registers, with no upload and no new attack.
    EXPECT_EQ(pitchesWritten(moved, 1), (std::vector<int>{noteToPitch(8, 3)}));
    EXPECT_EQ(moved.size(), 2u);
}

TEST_F(SequencerTest, InstrumentWithoutNoteBecomesCurrentAtFullVolume) {
    // Volume 20 in row 0 makes the return to 63 visible in row 1.
    ModuleBuilder b = speedOne({{0, {1, 4, 1, kCommandVolume, 20}}, {1, {0, 0, 2}}});
    start(b.instrument(2, kFmBass));
    skipToFirstRow();
    tick();
    EXPECT_EQ(state_.channel[1].volume, 20);
    const auto w = tick();
    EXPECT_EQ(state_.channel[1].instrument, 2);
    EXPECT_EQ(state_.channel[1].volume, 63);
    // Levels from the organ's base levels with the bass's key-scale bits; no upload.
    EXPECT_EQ(w, (std::vector<RegWrite>{{0x44, 0x88}, {0x41, 0x48}}));
}

// The tens digit of the extended command selects the action and the units digit the amount: 2 and
// 3 slide up and down on each tick, 4 and 5 act once on the row tick.
TEST_F(SequencerTest, VolumeCommandsAndSlides) {
    struct Case {
        const char* name;
        uint8_t command, parameter;
        std::vector<int> volumes;  // after the row tick and each effect tick
    } cases[] = {
        {"volume 40", kCommandVolume, 40, {40, 40, 40}},
        {"volume 100 plays at 63", kCommandVolume, 100, {63, 63, 63}},
        {"slide up 3 per tick", kCommandExtended, 23, {43, 46, 49}},
        {"slide down 9 per tick", kCommandExtended, 39, {31, 22, 13}},
        {"up 5 once per row", kCommandExtended, 45, {45, 45, 45}},
        {"down 5 once per row", kCommandExtended, 55, {35, 35, 35}},
        {"tens 10..12 do nothing", kCommandExtended, 123, {40, 40, 40}},
    };
    for (const auto& c : cases) {
        SetUp();
        start(ModuleBuilder::oneChannel(0,
                                        {{0, {1, 4, 1, kCommandVolume, 40}}, {1, {0, 0, 0, c.command, c.parameter}}})
                  .instrument(1, kOrgan));
        skipToFirstRow();
        tick(6);
        std::vector<int> volumes;
        for (int i = 0; i < 3; ++i) {
            // The first of the three ticks is the row tick, which already does one step: 40 + 3 =
            // 43.
            tick();
            volumes.push_back(state_.channel[0].volume);
        }
        EXPECT_EQ(volumes, c.volumes) << c.name;
    }
}

TEST_F(SequencerTest, VolumeSlidesStopAtTheEnds) {
    // The new note starts at volume 63, so both raises in rows 0 and 1 must stay there. Row 3
    // takes 9 from 4 and must stop at 0 instead of going below.
    start(speedOne({{0, {1, 4, 1, kCommandExtended, 29}},
                    {1, {0, 0, 0, kCommandExtended, 49}},
                    {2, {0, 0, 0, kCommandVolume, 4}},
                    {3, {0, 0, 0, kCommandExtended, 59}}}));
    skipToFirstRow();
    tick(2);
    EXPECT_EQ(state_.channel[1].volume, 63);
    tick(2);
    EXPECT_EQ(state_.channel[1].volume, 0);
}

// Tens 0 controls bit 0x80 of the register (tremolo depth) and tens 1 bit 0x40 (vibrato depth);
// the units switch the bit on or off. Each command keeps the other bit, so the second write is
// 0xC0 and the third 0x40.
TEST_F(SequencerTest, DepthBitsGoToRegisterBD) {
    start(speedOne({{0, {.command = kCommandExtended, .parameter = 1}},
                    {1, {.command = kCommandExtended, .parameter = 11}},
                    {2, {.command = kCommandExtended, .parameter = 0}},
                    {3, {.command = kCommandExtended, .parameter = 10}}}));
    skipToFirstRow();
    std::vector<RegWrite> w;
    for (int i = 0; i < 4; ++i) {
        for (const auto& x : tick()) w.push_back(x);
    }
    EXPECT_EQ(w, (std::vector<RegWrite>{{0xBD, 0x80}, {0xBD, 0xC0}, {0xBD, 0x40}, {0xBD, 0x00}}));
}

// Without a note there is no pitch to start from, so the three commands write nothing and the
// slide must not leave an offset for the first note to inherit.
TEST_F(SequencerTest, PitchEffectsWaitForTheChannelsFirstNote) {
    start(speedOne({{0, {.command = kCommandSlideUp, .parameter = 5}},
                    {1, {.command = kCommandTonePortamento, .parameter = 5}},
                    {2, {.command = kCommandArpeggio, .parameter = 47}}}));
    skipToFirstRow();
    EXPECT_TRUE(tick(3).empty());
    EXPECT_EQ(state_.channel[1].pitchOffset, 0);
}

TEST_F(SequencerTest, EmptyRunOfZeroRowsIsSteppedOver) {
    ModuleBuilder b;
    b.instrument(1, kOrgan).pattern({1, 0, 0, 0, 0, 0, 0, 0, 0});
    auto items = eventBytes({1, 4, 1, kCommandSpeedOrTimer, 1});
    // A run of zero rows goes before the first event and another between the two. Neither may use
    // up a row, so the events still play on consecutive ticks.
    items.insert(items.begin(), 0x80);
    items.push_back(0x80);
    const auto second = eventBytes({3, 4, 1});
    items.insert(items.end(), second.begin(), second.end());
    // 0xBE is a run of 62 rows, which with the two events makes 64.
    items.push_back(0xBE);
    start(b.track(0, {0xC0}).track(1, items));
    skipToFirstRow();
    EXPECT_EQ(tick().size(), 16u);
    EXPECT_EQ(state_.channel[0].note, 1);
    EXPECT_EQ(tick().size(), 16u);
    EXPECT_EQ(state_.channel[0].note, 3);
}

TEST_F(SequencerTest, TrackIndexFollowsTheItemsAndKeepsGaps) {
    ModuleBuilder b;
    b.pattern({7, 7, 7, 7, 7, 7, 7, 7, 7});
    std::vector<uint8_t> fiftyNine;
    for (int i = 0; i < 59; ++i) {
        const auto e = eventBytes({1, 1, 0});
        fiftyNine.insert(fiftyNine.end(), e.begin(), e.end());
    }
    // 59 events and a run of 5 fill the 64 rows. As no track stores its length, the index can find
    // the next track only by counting rows.
    fiftyNine.push_back(0x85);
    b.track(7, {0xC0}).track(300, fiftyNine).track(2, {0x90, 0xB0});
    start(b);
    // The first 2 skips the word with the number of tracks, the second the track's own number; the
    // index points at the items behind it.
    const uint16_t first = uint16_t(trackCountOffset(module_) + 2 + 2);
    EXPECT_EQ(state_.trackStart[7], first);
    EXPECT_EQ(state_.trackStart[300], first + 1 + 2);
    // Track 300 takes 59 * 3 bytes for its events and one for its run, then come the two bytes of
    // the next track's number.
    EXPECT_EQ(state_.trackStart[2], first + 1 + 2 + 59 * 3 + 1 + 2);
    // Tracks may come in any numeric order and numbers may be missing; a missing one keeps the
    // start 0.
    for (int n : {0, 1, 3, 299, 575}) EXPECT_EQ(state_.trackStart[n], 0) << n;
}

}  // namespace
}  // namespace musictest
