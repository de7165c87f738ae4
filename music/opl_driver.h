// The only code that touches the OPL2 (YM3812) at ports 0x388/0x389:
// presence test and reset, single register writes, instrument upload and
// note start, channel volume, and the linear pitch scale that the pitch
// effects work on.
#pragma once

#include <stdint.h>

#include "music/amd_module.h"
#include "music/player_state.h"
#include "platform/pc_hardware.h"

constexpr uint8_t kOplWaitsAfterIndex = 6;  // status reads: the chip's only wait
constexpr uint8_t kOplWaitsAfterData = 22;

constexpr int16_t kPitchStepsPerOctave = 344;
constexpr int16_t kLowestFNumber = 342;
constexpr int16_t kHighestPitch = 2713;  // block 7, F-number 647: B of octave 7
constexpr uint8_t kLoudestVolume = 63;
constexpr uint8_t kSilentLevel = 63;

extern const uint16_t fNumberTable[12];  // notes 1..12, C to B
extern const uint8_t operatorOffset[kChannels];
extern const uint8_t volumeCurve[64];

// The release rate every operator gets at the end of the music: 504 steps,
// the whole way to silence, in 40.6 ms (2016 samples) at most.
constexpr uint8_t kStopReleaseRate = 11;

void oplWrite(uint8_t reg, uint8_t value);
void detectAndReset();
// Keys every channel off at kStopReleaseRate, each on the pitch it has:
// the voices die away instead of stopping dead. Nothing without a chip.
void releaseAllVoices();
// Notes outside 1..12 are taken as the nearest of them.
int16_t noteToPitch(uint8_t note, uint8_t octave);
void writePitch(uint8_t channel, int16_t pitch);
void updateVolume(uint8_t channel);
// Both act on the state's current `event`.
void triggerNote(uint8_t channel);
void applyLevelCommand(uint8_t channel);
