// The music runs from the PC's timer interrupt (IRQ 0, vector 08h): start
// resets the chip, prepares the work area and hooks the timer at about 50
// interrupts per second; stop gives the timer and the vector back, lets the
// voices die away and then resets the chip. Meanwhile the BIOS's own handler does not run, so the
// service counts the time its clock misses.
#pragma once

#include <stdint.h>

#include "music/amd_module.h"
#include "music/player_state.h"
#include "platform/pc_hardware.h"
#include "platform/platform.h"

constexpr uint8_t kTimerVectorNumber = 0x08;
constexpr uint16_t kStartTimerDivisor = 0x5D37;  // 23 863: about 50.0013 per second
constexpr uint16_t kStopTimerDivisor = 0;        // 65 536, the BIOS's own rate
constexpr uint8_t kStartSpeed = 6;
constexpr uint8_t kTimerModeLeaveAlone = 1;       // leave the timer and the vector to others
constexpr uint32_t kBiosTickPitClocks = 0x10000;  // the BIOS counts a tick per 65 536
// BIOS ticks the voices get to die away before the chip's reset: at least
// one whole tick (54.9 ms), more than the release at kStopReleaseRate takes.
constexpr uint8_t kReleaseBiosTicks = 2;

// Mode 1 leaves the timer and the vector alone; any other value takes them over.
void startMusic(const AmdModule& module, PlayerState& state, uint8_t mode);
// With a synthesizer it takes kReleaseBiosTicks of the BIOS's timer: every
// channel is keyed off, and the reset comes once the voices are silent, so
// the music ends without a click.
void stopMusic();
// Whole BIOS ticks in the time the timer was ours, from the start to the last
// interrupt before the stop; 0 in mode 1. The BIOS's clock stood still for them.
uint32_t missedBiosTicks();
// One tick per timer interrupt, then the end-of-interrupt; counts the period
// that ended. Integer-only.
void timerHandler();
// PIT channel 0: low byte, then high byte; no command-port write.
void setTimerDivisor(uint16_t divisor);
