// The DOS build's clock and frame pacing. The clock is the PIT's: the timer
// interrupt (ours while the music plays, with or without a synthesizer)
// counts the periods of channel 0 that ended, and channel 2, free-running
// with the speaker off, gives the clocks since the last one. (Channel 0's own
// count cannot: in its square-wave mode it counts each period down twice,
// and DOSBox's status byte does not say reliably which half it is in.) A
// frame that would follow the previous one sooner than a VGA refresh
// (1/70.086 s) waits for it; a late frame does not wait at all, so a slow
// machine loses nothing.
#pragma once

#include <stdint.h>

#include "platform/pc_hardware.h"

namespace platform::dos {

// 1 193 182 Hz / (25.175 MHz / (800 x 449)): the PIT clocks of one refresh
// of mode 13h, 17 024.47, rounded.
constexpr uint32_t kRefreshPitClocks = 17024;
// Below this rate the show has run too slowly to be seen as meant.
constexpr uint32_t kSlowFramesPerSecond = 20;

// outByte to port 40h: the low byte, then the high byte of a divisor, which
// runs from the next interrupt on.
void notePitWrite(uint8_t value);

// Channel 2 counting for the clock (its gate on, the speaker off), and
// port 61h's two bits put back as they were.
void startClock();
void stopClock();
// PIT clocks, wrapping at 2^32 (an hour): whole periods counted at our
// interrupts plus channel 2's count since. Only differences mean anything,
// and only while the clock runs and our handler holds the timer.
uint32_t pitClockNow();
// Periods counted at our interrupts, and how many came.
uint32_t interruptPitClocks();
uint32_t timerInterrupts();

// /U: frames as fast as the machine makes them, as the intro first ran.
void setUnpaced(bool unpaced);
// At the end of each blur pass: waits if the frame is early, and counts it;
// nothing until our handler has had its first interrupt.
void paceFrame();
// The frames a second the show ran at, in tenths, when it ran below
// kSlowFramesPerSecond; 0 when it ran at speed (or had too few frames to say).
uint32_t slowShowTenthsPerSecond();

}  // namespace platform::dos
