// The host PC model as the intro and the tests rely on it.
#include "machine/pc_machine.h"

#include <gtest/gtest.h>

#include "machine/bios_font.h"
#include "machine/opl2/opl2.h"
#include "machine/vga_default_palette.h"
#include "platform/far_memory.h"
#include "platform/platform.h"

namespace {

using machine::MachineConfig;
using machine::PcMachine;

struct Machine : ::testing::Test {
    explicit Machine(MachineConfig config = {}) : machine(config) { machine.makeCurrent(); }
    PcMachine machine;
};

TEST_F(Machine, DacTakesSixBitTriplesAndMovesOnAfterEach) {
    platform::outByte(0x3C8, 5);
    const uint8_t values[] = {1, 2, 3, 0xFF, 0x40, 0x3F, 7, 8};
    for (uint8_t v : values) platform::outByte(0x3C9, v);
    EXPECT_EQ(machine.dac()[5], (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(machine.dac()[6], (std::array<uint8_t, 3>{63, 0, 63}));
    // A triple not yet complete changes nothing.
    EXPECT_EQ(machine.dac()[7], machine::kVgaDefaultPalette[7]);
    platform::outByte(0x3C9, 9);
    EXPECT_EQ(machine.dac()[7], (std::array<uint8_t, 3>{7, 8, 9}));
}

TEST_F(Machine, Mode13hClearsScreenLoadsDefaultPaletteAndHomesCursor) {
    machine.vgaMemory()[1234] = 7;
    platform::outByte(0x3C8, 1);
    for (int i = 0; i < 3; ++i) platform::outByte(0x3C9, 0);
    platform::biosSetVideoMode(0x13);
    platform::dosPrintChar('x');
    platform::biosSetVideoMode(0x13);
    EXPECT_EQ(machine.videoMode(), 0x13);
    EXPECT_EQ(machine.vgaMemory()[1234], 0);
    for (uint32_t i = 0; i < machine::kVgaBytes; ++i) ASSERT_EQ(machine.vgaMemory()[i], 0) << i;
    EXPECT_EQ(machine.dac()[1], (std::array<uint8_t, 3>{0, 0, 42}));
    EXPECT_EQ(machine.dac()[15], (std::array<uint8_t, 3>{63, 63, 63}));
    EXPECT_EQ(machine.cursorRow(), 0);
    EXPECT_EQ(machine.cursorColumn(), 0);
    platform::biosSetVideoMode(0x03);
    EXPECT_TRUE(machine.textMode());
}

TEST_F(Machine, BiosTextDrawsGlyphCellsFortyToARow) {
    platform::biosSetVideoMode(0x13);
    for (int i = 0; i < 41; ++i) platform::dosPrintChar('A');
    EXPECT_EQ(machine.cursorRow(), 1);
    EXPECT_EQ(machine.cursorColumn(), 1);
    // Cell (row 1, column 0) holds the glyph of 'A', ink non-zero, paper zero.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const bool ink = machine::kBiosFont8x8['A'][r] & (0x80 >> c);
            EXPECT_EQ(machine.vgaMemory()[(8 + r) * 320 + c] != 0, ink) << r << "," << c;
        }
    }
}

TEST(BiosFont, IsCodePage437) {
    auto inked = [](uint8_t code) {
        int n = 0;
        for (int r = 0; r < 8; ++r) n += __builtin_popcount(machine::kBiosFont8x8[code][r]);
        return n;
    };
    // 0xFA: a small dot in the middle of the cell, nothing at the edges.
    EXPECT_GT(inked(0xFA), 0);
    EXPECT_LE(inked(0xFA), 4);
    for (int r : {0, 1, 6, 7}) EXPECT_EQ(machine::kBiosFont8x8[0xFA][r], 0) << r;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(machine::kBiosFont8x8[0xFA][r] & 0xC3, 0) << r;
    // The three codes taken from the sister page: cent and yen have ink where a
    // slashed o would not; the guillemet points right.
    EXPECT_GT(inked(0x9B), 0);
    EXPECT_GT(inked(0x9D), 0);
    EXPECT_EQ(inked(' '), 0);
}

TEST_F(Machine, PortsNobodyAnswersReadAllOnesAndAccessesAreLogged) {
    machine.setPortLogging(true);
    EXPECT_EQ(platform::inByte(0x1234), 0xFF);
    platform::outByte(0x3C8, 9);
    ASSERT_EQ(machine.portLog().size(), 2u);
    EXPECT_FALSE(machine.portLog()[0].isWrite);
    EXPECT_EQ(machine.portLog()[1].port, 0x3C8);
    EXPECT_EQ(machine.portLog()[1].value, 9);
    EXPECT_TRUE(machine.portLog()[1].isWrite);
}

TEST(MachineWithoutSynth, OplPortsAreUndriven) {
    PcMachine machine({.synthPresent = false});
    machine.makeCurrent();
    EXPECT_EQ(machine.opl(), nullptr);
    platform::outByte(0x388, 2);
    platform::outByte(0x389, 1);
    EXPECT_EQ(platform::inByte(0x388), 0xFF);
}

TEST_F(Machine, SynthAnswersTheDetectionProbe) {
    platform::outByte(0x388, 2);
    platform::outByte(0x389, 1);
    EXPECT_EQ(platform::inByte(0x388) & 0x40, 0);  // timer loaded, not started
}

TEST_F(Machine, BiosTimerTicksAtItsOwnRateUntilReprogrammed) {
    EXPECT_EQ(machine.pitDivisor(), 65536u);
    machine.advance(65536ull * 10);
    EXPECT_EQ(machine.biosTicks(), 10u);
    EXPECT_EQ(machine.timerInterrupts(), 10u);
    EXPECT_EQ(machine.pitClocks(), 655360u);
}

namespace counting {
int ticks = 0;
bool acknowledge = true;
void handler() {
    ++ticks;
    if (acknowledge) platform::outByte(0x20, 0x20);
}
}  // namespace counting

TEST_F(Machine, BoundHandlerRunsAtTheDivisorsRateFromTheNextReload) {
    counting::ticks = 0;
    counting::acknowledge = true;
    platform::dosSetVector(8, platform::bindInterruptHandler(counting::handler));
    // Low byte then high byte; takes effect when the counter next reloads.
    platform::outByte(0x40, 11932 & 0xFF);
    platform::outByte(0x40, 11932 >> 8);
    machine.advance(65535);
    EXPECT_EQ(counting::ticks, 0);
    machine.advance(1);
    EXPECT_EQ(counting::ticks, 1);
    machine.advance(11932ull * 100);
    EXPECT_EQ(counting::ticks, 101);
    EXPECT_EQ(machine.pitDivisor(), 11932u);
    EXPECT_EQ(machine.biosTicks(), 0u);  // the BIOS handler no longer runs
}

TEST_F(Machine, DivisorZeroMeans65536) {
    platform::outByte(0x40, 0);
    platform::outByte(0x40, 0);
    platform::outByte(0x40, 0x37);
    platform::outByte(0x40, 0x5D);
    machine.advance(65536);  // the first reload takes the newest divisor
    EXPECT_EQ(machine.pitDivisor(), 0x5D37u);
    platform::outByte(0x40, 0);
    platform::outByte(0x40, 0);
    machine.advance(0x5D37);
    EXPECT_EQ(machine.pitDivisor(), 65536u);
}

TEST_F(Machine, WithoutEndOfInterruptNoFurtherTimerInterrupt) {
    counting::ticks = 0;
    counting::acknowledge = false;
    platform::dosSetVector(8, platform::bindInterruptHandler(counting::handler));
    machine.advance(65536ull * 5);
    EXPECT_EQ(counting::ticks, 1);
    counting::acknowledge = true;
}

TEST_F(Machine, InterruptFlagHoldsTheTimerBackUntilSti) {
    counting::ticks = 0;
    counting::acknowledge = true;
    platform::dosSetVector(8, platform::bindInterruptHandler(counting::handler));
    platform::disableInterrupts();
    EXPECT_FALSE(machine.interruptsEnabled());
    machine.advance(65536ull * 3);
    EXPECT_EQ(counting::ticks, 0);
    platform::enableInterrupts();
    EXPECT_EQ(counting::ticks, 1);  // one request was remembered, not three
    EXPECT_TRUE(machine.interruptsEnabled());
}

TEST_F(Machine, VectorsReadBackWhatWasSet) {
    EXPECT_EQ(platform::dosGetVector(8), machine::kBiosTimerVector);
    platform::dosSetVector(8, {0x1234, 0x5678});
    EXPECT_EQ(platform::dosGetVector(8), (platform::InterruptVector{0x1234, 0x5678}));
}

TEST_F(Machine, AudioIsRenderedSampleExactlyBetweenInterrupts) {
    size_t samples = 0;
    machine.advance(24 * 100 + 23, [&](const int16_t*, size_t n) { samples += n; });
    EXPECT_EQ(samples, 100u);
    machine.advance(1, [&](const int16_t*, size_t n) { samples += n; });
    EXPECT_EQ(samples, 101u);
    EXPECT_EQ(machine.oplSamples(), 101u);
}

TEST(DosMemory, AllocatesInParagraphsAndFailsWhenShort) {
    PcMachine machine({.freeParagraphs = 5000});
    machine.makeCurrent();
    const uint16_t a = platform::dosAllocate(4040);
    EXPECT_NE(a, 0);
    EXPECT_EQ(platform::dosAllocate(4040), 0);  // 960 paragraphs left
    const uint16_t b = platform::dosAllocate(960);
    EXPECT_EQ(b, a + 4040);
    platform::dosFree(a);
    EXPECT_EQ(platform::dosAllocate(4040), a);
    EXPECT_EQ(machine.allocationRequests(), (std::vector<uint32_t>{4040, 4040, 960, 4040}));
    // The block is real memory, reached through the far accessors.
    platform::farWrite(a, 64639, 0x5A);
    EXPECT_EQ(machine.memory()[(uint32_t(a) << 4) + 64639], 0x5A);
}

TEST_F(Machine, KeyboardQueueHasDosFunction06Semantics) {
    EXPECT_EQ(platform::dosPollChar(), 0);  // nothing waits: 0 at once
    machine.pushKey(3);                     // Ctrl+C is an ordinary character
    machine.pushExtendedKey(0x48);          // cursor up: 0, then the scan code
    EXPECT_EQ(platform::dosPollChar(), 3);
    EXPECT_EQ(platform::dosPollChar(), 0);
    EXPECT_EQ(platform::dosPollChar(), 0x48);
    EXPECT_EQ(platform::dosPollChar(), 0);
}

TEST(Mouse, HideIsHarmlessWithoutADriver) {
    for (bool present : {true, false}) {
        PcMachine machine({.mouseDriver = present});
        machine.makeCurrent();
        platform::mouseHideCursor();
        EXPECT_EQ(machine.mouseHideCalls(), present ? 1 : 0);
    }
}

TEST_F(Machine, TextModeOutputIsKept) {
    platform::biosSetVideoMode(0x03);
    for (char c : std::string("hi\r\n")) platform::dosPrintChar(uint8_t(c));
    EXPECT_EQ(machine.textOutput(), "hi\r\n");
}

// ---- Bus time ----------------------------------------------------------------

// One register as the intro's driver writes it: the index, six status reads,
// the data, twenty-two status reads.
void driverWrite(uint8_t reg, uint8_t value) {
    platform::outByte(0x388, reg);
    for (int i = 0; i < 6; ++i) platform::inByte(0x388);
    platform::outByte(0x389, value);
    for (int i = 0; i < 22; ++i) platform::inByte(0x388);
}

double crystalToMicroseconds(uint64_t clocks) { return double(clocks) * 1e6 / (machine::kPitClockHz * 12.0); }

TEST_F(Machine, EveryPortAccessHoldsTheBusForAboutAMicrosecond) {
    machine.setPortLogging(true);
    driverWrite(0x20, 0x01);
    driverWrite(0x23, 0x01);
    const auto& log = machine.portLog();
    ASSERT_EQ(log.size(), 60u);
    // One after another, never overlapping: an 8-bit ISA cycle each.
    for (size_t i = 1; i < log.size(); ++i) {
        EXPECT_NEAR(crystalToMicroseconds(log[i].busEndCrystal - log[i - 1].busEndCrystal), 1.048, 0.001) << i;
    }
    // A register write through the driver's waits: about 31 us, longer than
    // one sample of the chip.
    const double perWrite = crystalToMicroseconds(log[59].busEndCrystal - log[29].busEndCrystal);
    EXPECT_NEAR(perWrite, 31.4, 0.1);
    EXPECT_GT(perWrite, 1e6 / opl2::kSampleRateHz);
    // Once the bus is idle, the next access starts at the machine's time.
    machine.advance(100000);
    platform::outByte(0x3C8, 0);
    EXPECT_NEAR(crystalToMicroseconds(machine.portLog().back().busEndCrystal) - 100000 * 1e6 / machine::kPitClockHz,
                1.048, 0.001);
}

TEST_F(Machine, AnOplWriteReachesTheChipOnlyAfterItsDataCycle) {
    std::vector<machine::OplWrite> log;
    machine.setOplWriteLog(&log);
    machine.advance(24 * 10);  // ten samples rendered, the bus idle
    driverWrite(0xA0, 0x41);
    // Index, six reads, data: 8.4 us after sample 10 began; the chip takes it
    // with the next sample.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sample, 11u);
    EXPECT_EQ(machine.opl()->registerValue(0xA0), 0) << "in the chip before its time";
    EXPECT_EQ(machine.oplWritesInFlight(), 1u);
    machine.advance(24);
    EXPECT_EQ(machine.opl()->registerValue(0xA0), 0);
    machine.advance(24);
    EXPECT_EQ(machine.opl()->registerValue(0xA0), 0x41);
    EXPECT_EQ(machine.oplWritesInFlight(), 0u);
}

// A held note on channel 0: sine carrier at full level, instant attack.
void holdNote() {
    const uint8_t writes[][2] = {{0x01, 0x20}, {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF8}, {0x83, 0x24},
                                 {0x40, 0x3F}, {0xC0, 0x01}, {0xA0, 0x41}, {0xB0, 0x32}};
    for (const auto& w : writes) driverWrite(w[0], w[1]);
}

namespace restrike {
int ticks = 0;
// What a tracker's driver does to strike the note again: key off, key on.
void handler() {
    ++ticks;
    driverWrite(0xB0, 0x12);
    driverWrite(0xB0, 0x32);
    platform::outByte(0x20, 0x20);
}
}  // namespace restrike

TEST_F(Machine, AKeyOffAndKeyOnFromOneInterruptReachTheChipOneAfterTheOther) {
    constexpr int kCarrierSlot = 3;
    holdNote();
    machine.advance(65000);  // the note settles on its sustain level
    ASSERT_EQ(machine.opl()->inspectOperator(kCarrierSlot).stage, opl2::EnvelopeStage::kSustain);
    std::vector<machine::OplWrite> log;
    machine.setOplWriteLog(&log);
    restrike::ticks = 0;
    platform::dosSetVector(8, platform::bindInterruptHandler(restrike::handler));
    machine.advance(65536 - 65000);  // the first timer interrupt
    // The handler has run to its end, as the frame loop sees it; its writes
    // are still on the bus.
    EXPECT_EQ(restrike::ticks, 1);
    EXPECT_EQ(machine.endOfInterrupts(), 1u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_GE(log[1].sample, log[0].sample + 1);
    // The chip sees the key off for at least a sample, then a new attack.
    std::vector<opl2::EnvelopeStage> stages;
    for (int i = 0; i < 8; ++i) {
        machine.advance(24);
        stages.push_back(machine.opl()->inspectOperator(kCarrierSlot).stage);
    }
    const auto released = std::find(stages.begin(), stages.end(), opl2::EnvelopeStage::kRelease);
    ASSERT_NE(released, stages.end());
    EXPECT_NE(std::find_if(released, stages.end(),
                           [](opl2::EnvelopeStage s) { return s != opl2::EnvelopeStage::kRelease; }),
              stages.end())
        << "the note was not struck again";
}

namespace melody {
int ticks = 0;
void handler() {
    const uint8_t fnumbers[] = {0x41, 0x81, 0xB1, 0x01};
    const uint8_t f = fnumbers[ticks++ % 4];
    driverWrite(0xB0, 0x12);
    driverWrite(0xA0, f);
    driverWrite(0xB0, 0x32);
    platform::outByte(0x20, 0x20);
}
}  // namespace melody

// Writes still on the bus when an advance ends land in the next one, at
// their own samples: the sound does not depend on how time is handed out.
TEST(MachineSound, IsTheSameHoweverMachineTimeIsAdvanced) {
    const auto play = [](const std::vector<uint64_t>& steps) {
        PcMachine machine;
        machine.makeCurrent();
        holdNote();
        melody::ticks = 0;
        platform::dosSetVector(8, platform::bindInterruptHandler(melody::handler));
        platform::outByte(0x40, 1193 & 0xFF);  // a thousand interrupts a second
        platform::outByte(0x40, 1193 >> 8);
        std::vector<int16_t> out;
        for (uint64_t clocks : steps) {
            machine.advance(clocks, [&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + n); });
        }
        return out;
    };
    constexpr uint64_t kTotal = 65536 + 1193 * 20;
    const std::vector<int16_t> whole = play({kTotal});
    ASSERT_EQ(whole.size(), kTotal / 24);
    std::vector<uint64_t> unevenSteps, clockSteps(kTotal, 1);
    for (uint64_t done = 0, k = 0; done < kTotal; ++k) {
        const uint64_t step = std::min<uint64_t>(kTotal - done, 1 + (k * 7919) % 997);
        unevenSteps.push_back(step);
        done += step;
    }
    EXPECT_TRUE(play(unevenSteps) == whole);
    EXPECT_TRUE(play(clockSteps) == whole);
}

}  // namespace
