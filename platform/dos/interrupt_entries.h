// The interrupt entries of the DOS build (crt0.S) and the vectors that name
// them: in a tiny-model .COM an entry is our code segment and its offset.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

extern "C" {
// The timer's: registers saved, our segment and stack, then
// dosTimerInterrupt (frame_pacing.cpp), which calls the bound handler.
void dosInterruptEntry();
extern platform::InterruptHandler dosBoundHandler;
// INT 1Bh, the BIOS's Ctrl+Break: raises dosBreakPressed.
void dosBreakEntry();
extern volatile uint8_t dosBreakPressed;
// INT 23h, DOS's Ctrl+C: an iret, so DOS goes on with the program.
void dosControlCEntry();
}

namespace platform::dos {

inline InterruptVector entryVector(void (*entry)()) {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry)), segment};
}

}  // namespace platform::dos
