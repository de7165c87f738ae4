// The music's writable state besides the PlayerState, grouped by the part
// that owns it. One instance (music/music_state.cpp); startMusic resets it,
// so every start plays alike.
#pragma once

#include <stdint.h>

#include "music/amd_module.h"
#include "music/player_state.h"
#include "platform/platform.h"

struct DriverState {
    bool synthPresent;  // false until detectAndReset finds the chip
    // Last value written to each channel's 0xB0 register, so that a key-off
    // keeps the note's pitch while it dies away.
    uint8_t keyBlock[kChannels];
};

struct SequencerState {
    // Jump state of the current row tick: a position jump or pattern break.
    bool jumpPending;
    uint8_t jumpOrder;
    uint8_t jumpRow;
    // Last value written to register 0xBD (bit 7 tremolo depth, bit 6
    // vibrato depth). The chip's reset clears the register.
    uint8_t depthBits;
};

struct TimerServiceState {
    platform::InterruptVector savedTimerVector;
    uint8_t timerMode;
    // PIT input clocks from the start of the music to its last interrupt,
    // while the timer is ours: the periods that ended in an interrupt of our
    // handler.
    uint64_t hookedPitClocks;
    // A divisor written takes effect when the counter next reloads, which is
    // when it raises the interrupt: the period an interrupt starts is the
    // divisor last written before it. Both in PIT clocks (divisor 0 is 65 536).
    uint32_t runningPeriodPitClocks;
    uint32_t writtenPeriodPitClocks;
};

struct MusicState {
    // The module and work area the player was started with; every tick uses them.
    const AmdModule* module;
    PlayerState* state;
    DriverState driver;
    SequencerState sequencer;
    TimerServiceState timer;
};

extern MusicState music;

// Everything as a freshly loaded program has it: no module, no chip found,
// no jump, depth bits 0, the timer not taken.
void resetMusicState();
