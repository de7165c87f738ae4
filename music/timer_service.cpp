#include "music/timer_service.h"

#include "music/music_state.h"
#include "music/opl_driver.h"
#include "music/sequencer.h"

namespace {

uint32_t periodPitClocks(uint16_t divisor) { return divisor == 0 ? 0x10000u : divisor; }  // 0 counts as 65 536

}  // namespace

void startMusic(const AmdModule& module, PlayerState& state, uint8_t mode) {
    resetMusicState();
    music.module = &module;
    music.state = &state;
    detectAndReset();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&state);
    for (uint16_t i = 0; i < sizeof(PlayerState); ++i) bytes[i] = 0;
    buildTrackIndex(module, state);
    state.tickCounter = kStartSpeed;
    state.speed = kStartSpeed;
    music.timer.timerMode = mode;
    if (mode == kTimerModeLeaveAlone) return;
    // The handler goes in only now that the work area is complete.
    platform::disableInterrupts();
    music.timer.savedTimerVector = platform::dosGetVector(kTimerVectorNumber);
    platform::dosSetVector(kTimerVectorNumber, platform::bindInterruptHandler(timerHandler));
    // The first interrupt ends the BIOS's period, which its handler would
    // have counted as a tick.
    music.timer.hookedPitClocks = 0;
    music.timer.runningPeriodPitClocks = kBiosTickPitClocks;
    setTimerDivisor(kStartTimerDivisor);
    platform::enableInterrupts();
}

void stopMusic() {
    if (music.timer.timerMode != kTimerModeLeaveAlone) {
        platform::disableInterrupts();
        setTimerDivisor(kStopTimerDivisor);
        platform::dosSetVector(kTimerVectorNumber, music.timer.savedTimerVector);
        platform::enableInterrupts();
    }
    // The handler is out: no tick can key a note again. A reset now would cut
    // every voice off in one sample, a click; released first, they are
    // silent by the time it comes.
    if (music.driver.synthPresent) {
        releaseAllVoices();
        platform::awaitBiosTicks(kReleaseBiosTicks);
    }
    detectAndReset();
}

uint32_t missedBiosTicks() {
    if (music.timer.timerMode == kTimerModeLeaveAlone) return 0;
    return static_cast<uint32_t>(music.timer.hookedPitClocks / kBiosTickPitClocks);
}

void timerHandler() {
    music.timer.hookedPitClocks += music.timer.runningPeriodPitClocks;
    music.timer.runningPeriodPitClocks = music.timer.writtenPeriodPitClocks;
    playerTick();
    platform::outByte(kPicCommandPort, kEndOfInterrupt);
}

void setTimerDivisor(uint16_t divisor) {
    music.timer.writtenPeriodPitClocks = periodPitClocks(divisor);
    platform::outByte(kPitChannel0Port, static_cast<uint8_t>(divisor & 0xFF));
    platform::outByte(kPitChannel0Port, static_cast<uint8_t>(divisor >> 8));
}
