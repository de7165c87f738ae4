// The beat clock: a flag raised for exactly one frame each time the music's
// row counter reaches the next multiple of four. Held in shell.beatClock
// (shell_state.h).
#pragma once

#include <stdint.h>

constexpr int16_t kBeatStep = 4;

struct BeatClock {
    int16_t awaitedRow;  // the row the next beat waits for: 0, 4, ..., 60
    int16_t onBeat;      // 1 on the frame of a beat, 0 otherwise
};

void resetBeatClock();
// Reads the sequencer's row byte once.
void updateBeatClock();
// The same step for a row already read (what updateBeatClock runs).
void updateBeatClockWithRow(uint8_t row);
