#include "shell/beat_clock.h"

#include "platform/shared_byte.h"
#include "shell/shell_state.h"

void resetBeatClock() {
    shell.beatClock.awaitedRow = 0;
    shell.beatClock.onBeat = 0;
}

void updateBeatClockWithRow(uint8_t row) {
    // A match on the frame right after a beat is no beat: two beats never
    // fall on consecutive frames.
    if (row == shell.beatClock.awaitedRow && shell.beatClock.onBeat == 0) {
        shell.beatClock.onBeat = 1;
        shell.beatClock.awaitedRow = static_cast<int16_t>(shell.beatClock.awaitedRow + kBeatStep);
    } else {
        shell.beatClock.onBeat = 0;
    }
    if (shell.beatClock.awaitedRow > 63) shell.beatClock.awaitedRow = 0;
}

void updateBeatClock() {
    // The timer interrupt writes the row; one indivisible byte read, no lock.
    updateBeatClockWithRow(platform::loadSharedByte(shell.playerState.row));
}
