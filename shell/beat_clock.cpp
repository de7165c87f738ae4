#include "shell/beat_clock.h"

#include "platform/shared_byte.h"
#include "shell/intro.h"

BeatClock beatClock;

void resetBeatClock() {
    beatClock.awaitedRow = 0;
    beatClock.onBeat = 0;
}

void updateBeatClockWithRow(uint8_t row) {
    // A match on the frame right after a beat is no beat: two beats never
    // fall on consecutive frames.
    if (row == beatClock.awaitedRow && beatClock.onBeat == 0) {
        beatClock.onBeat = 1;
        beatClock.awaitedRow = static_cast<int16_t>(beatClock.awaitedRow + kBeatStep);
    } else {
        beatClock.onBeat = 0;
    }
    if (beatClock.awaitedRow > 63) beatClock.awaitedRow = 0;
}

void updateBeatClock() {
    // The timer interrupt writes the row; one indivisible byte read, no lock.
    updateBeatClockWithRow(platform::loadSharedByte(introPlayerState.row));
}
