#include "music/timer_service.h"

#include "music/opl_driver.h"
#include "music/sequencer.h"

platform::InterruptVector savedTimerVector = {0, 0};
uint8_t timerMode = 0;

void startMusic(const AmdModule& module, PlayerState& state, uint8_t mode) {
    musicModule = &module;
    musicState = &state;
    detectAndReset();
    resetSequencer();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&state);
    for (uint16_t i = 0; i < sizeof(PlayerState); ++i) bytes[i] = 0;
    buildTrackIndex(module, state);
    state.tickCounter = kStartSpeed;
    state.speed = kStartSpeed;
    timerMode = mode;
    if (mode == kTimerModeLeaveAlone) return;
    // The handler goes in only now that the work area is complete.
    platform::disableInterrupts();
    savedTimerVector = platform::dosGetVector(kTimerVectorNumber);
    platform::dosSetVector(kTimerVectorNumber, platform::bindInterruptHandler(timerHandler));
    setTimerDivisor(kStartTimerDivisor);
    platform::enableInterrupts();
}

void stopMusic() {
    if (timerMode != kTimerModeLeaveAlone) {
        platform::disableInterrupts();
        setTimerDivisor(kStopTimerDivisor);
        platform::dosSetVector(kTimerVectorNumber, savedTimerVector);
        platform::enableInterrupts();
    }
    // The handler is out: no tick can overlap the reset, which keys every
    // channel off and silences every operator.
    detectAndReset();
}

void timerHandler() {
    playerTick();
    platform::outByte(kPicCommandPort, kEndOfInterrupt);
}

void setTimerDivisor(uint16_t divisor) {
    platform::outByte(kPitChannel0Port, static_cast<uint8_t>(divisor & 0xFF));
    platform::outByte(kPitChannel0Port, static_cast<uint8_t>(divisor >> 8));
}
