#include "music/timer_service.h"

#include "music/opl_driver.h"
#include "music/sequencer.h"

platform::InterruptVector savedTimerVector = {0, 0};
uint8_t timerMode = 0;
uint64_t hookedPitClocks = 0;
uint32_t runningPeriodPitClocks = 0;
uint32_t writtenPeriodPitClocks = 0;

namespace {

uint32_t periodPitClocks(uint16_t divisor) { return divisor == 0 ? 0x10000u : divisor; }  // 0 counts as 65 536

}  // namespace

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
    // The first interrupt ends the BIOS's period, which its handler would
    // have counted as a tick.
    hookedPitClocks = 0;
    runningPeriodPitClocks = kBiosTickPitClocks;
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

uint32_t missedBiosTicks() {
    if (timerMode == kTimerModeLeaveAlone) return 0;
    return static_cast<uint32_t>(hookedPitClocks / kBiosTickPitClocks);
}

void timerHandler() {
    hookedPitClocks += runningPeriodPitClocks;
    runningPeriodPitClocks = writtenPeriodPitClocks;
    playerTick();
    platform::outByte(kPicCommandPort, kEndOfInterrupt);
}

void setTimerDivisor(uint16_t divisor) {
    writtenPeriodPitClocks = periodPitClocks(divisor);
    platform::outByte(kPitChannel0Port, static_cast<uint8_t>(divisor & 0xFF));
    platform::outByte(kPitChannel0Port, static_cast<uint8_t>(divisor >> 8));
}
