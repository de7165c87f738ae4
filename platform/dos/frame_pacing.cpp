#include "platform/dos/frame_pacing.h"

#include "platform/dos/interrupt_entries.h"
#include "platform/platform.h"

namespace platform::dos {

namespace {

constexpr uint16_t kPitCommandPort = 0x43;
constexpr uint16_t kPitChannel2Port = 0x42;
// Bit 0 gates channel 2, bit 1 sends its output to the speaker.
constexpr uint16_t kSystemControlPort = 0x61;
constexpr uint8_t kChannel2Gate = 0x01;
constexpr uint8_t kSpeakerData = 0x02;
constexpr uint8_t kChannel2RateGenerator = 0xB4;  // channel 2, low then high byte, mode 2
constexpr uint8_t kLatchChannel2 = 0x80;
constexpr uint32_t kBiosPeriod = 0x10000;

struct TimerClock {
    volatile uint32_t endedPeriods;  // PIT clocks of the periods our interrupts ended
    volatile uint32_t interrupts;
    // A divisor written runs from the next interrupt on.
    volatile uint32_t runningPeriod;
    // Channel 2 as the last interrupt found it: it counts down by one a PIT
    // clock and wraps every 65 536, longer than any period of channel 0.
    volatile uint16_t channel2AtInterrupt;
    uint32_t writtenPeriod;
    uint8_t divisorLow;
    bool highByteNext;
    uint8_t savedControlBits;  // port 61h's gate and speaker bits as we found them
};

struct Pacing {
    bool unpaced;
    bool started;
    uint32_t lastReading;  // the clock never reads earlier than this
    uint32_t frameDue;     // when the last frame was due, or shown if it was late
    uint32_t lastFrameAt;
    uint32_t frames;
    uint64_t showClocks;  // from the first frame's end to the last's
};

TimerClock timerClock = {.endedPeriods = 0,
                         .interrupts = 0,
                         .runningPeriod = kBiosPeriod,
                         .channel2AtInterrupt = 0,
                         .writtenPeriod = kBiosPeriod,
                         .divisorLow = 0,
                         .highByteNext = false,
                         .savedControlBits = 0};
Pacing pacing;

uint16_t readChannel2() {
    outByte(kPitCommandPort, kLatchChannel2);
    const uint8_t low = inByte(kPitChannel2Port);
    const uint8_t high = inByte(kPitChannel2Port);
    return static_cast<uint16_t>(low | high << 8);
}

// dividend / divisor, the divisor first brought under 2^32 (the x86's divl:
// libgcc's 64-bit division is not linked); UINT32_MAX when it will not fit.
uint32_t divide(uint64_t dividend, uint64_t divisor) {
    while (divisor >> 32) {
        dividend >>= 1;
        divisor >>= 1;
    }
    if (divisor == 0 || (dividend >> 32) >= divisor) return UINT32_MAX;
    uint32_t quotient;
    uint32_t remainder;
    asm("divl %4"
        : "=a"(quotient), "=d"(remainder)
        : "a"(static_cast<uint32_t>(dividend)), "d"(static_cast<uint32_t>(dividend >> 32)),
          "rm"(static_cast<uint32_t>(divisor)));
    return quotient;
}

}  // namespace

void notePitWrite(uint8_t value) {
    if (!timerClock.highByteNext) {
        timerClock.divisorLow = value;
    } else {
        const uint32_t divisor = static_cast<uint32_t>(timerClock.divisorLow | value << 8);
        timerClock.writtenPeriod = divisor == 0 ? kBiosPeriod : divisor;
    }
    timerClock.highByteNext = !timerClock.highByteNext;
}

void startClock() {
    const uint8_t control = inByte(kSystemControlPort);
    timerClock.savedControlBits = control & (kChannel2Gate | kSpeakerData);
    outByte(kSystemControlPort, static_cast<uint8_t>((control & ~kSpeakerData) | kChannel2Gate));
    outByte(kPitCommandPort, kChannel2RateGenerator);
    outByte(kPitChannel2Port, 0);  // 65 536
    outByte(kPitChannel2Port, 0);
}

void stopClock() {
    const uint8_t control = inByte(kSystemControlPort);
    outByte(kSystemControlPort,
            static_cast<uint8_t>((control & ~(kChannel2Gate | kSpeakerData)) | timerClock.savedControlBits));
}

uint32_t pitClockNow() {
    disableInterrupts();
    const uint32_t ended = timerClock.endedPeriods;
    const uint16_t at = timerClock.channel2AtInterrupt;
    const uint16_t channel2 = readChannel2();
    enableInterrupts();
    uint32_t now = ended + static_cast<uint16_t>(at - channel2);
    // An interrupt due while we read, or a divisor just written, can make a
    // reading fall short; time does not go back.
    if (static_cast<int32_t>(now - pacing.lastReading) < 0) now = pacing.lastReading;
    pacing.lastReading = now;
    return now;
}

uint32_t interruptPitClocks() { return timerClock.endedPeriods; }
uint32_t timerInterrupts() { return timerClock.interrupts; }

void setUnpaced(bool unpaced) { pacing.unpaced = unpaced; }

void paceFrame() {
    // Only with our handler on the timer (the DOS test programs that blur
    // never take it): its interrupts make the clock.
    if (timerClock.interrupts == 0) return;
    uint32_t now = pitClockNow();
    if (!pacing.started) {
        pacing.started = true;
        pacing.frameDue = now;
    } else {
        const uint32_t due = pacing.frameDue + kRefreshPitClocks;
        if (!pacing.unpaced && static_cast<int32_t>(now - due) < 0) {
            // Early: wait for it, or for two interrupts should the counter
            // not move (two periods are longer than a refresh).
            const uint32_t interruptsBefore = timerClock.interrupts;
            while (static_cast<int32_t>(now - due) < 0 && timerClock.interrupts - interruptsBefore < 2) {
                now = pitClockNow();
            }
            pacing.frameDue = due;
        } else {
            // Late (or unpaced): no wait, and no hurry afterwards.
            pacing.frameDue = now;
        }
        pacing.showClocks += now - pacing.lastFrameAt;
    }
    pacing.lastFrameAt = now;
    ++pacing.frames;
}

uint32_t slowShowTenthsPerSecond() {
    if (pacing.frames < 2) return 0;
    const uint32_t tenths = divide(uint64_t{pacing.frames - 1} * (10 * kPitClockHz), pacing.showClocks);
    return tenths < 10 * kSlowFramesPerSecond ? tenths : 0;
}

}  // namespace platform::dos

using platform::dos::timerClock;

// The interrupt entry (crt0.S) calls this in place of the bound handler.
extern "C" void dosTimerInterrupt() {
    timerClock.endedPeriods = timerClock.endedPeriods + timerClock.runningPeriod;
    timerClock.interrupts = timerClock.interrupts + 1;
    timerClock.runningPeriod = timerClock.writtenPeriod;
    timerClock.channel2AtInterrupt = platform::dos::readChannel2();
    dosBoundHandler();
}
