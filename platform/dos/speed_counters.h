// The speed build (INTRO_SPEED_BUILD): frames and machine time, counted on
// the machine itself. Time comes from the timer interrupt (frame_pacing.h):
// each interrupt adds the period that ended, so the figures are in emulated
// time and do not depend on how fast the host runs DOSBox.
#pragma once

#include <stdint.h>

#include "platform/pc_hardware.h"

namespace platform::dos {

#if defined(INTRO_SPEED_BUILD)
// endOfFrame.
void noteFrame();
// True once the run has lasted its fixed span, until dosPollChar has given
// the one Escape it answers then (takeSpeedEscape, which notes the counts).
bool speedEscapeDue();
void takeSpeedEscape();
// First of all in dosMain: marks the stack below the caller's frame. After
// the show, noteStackUse finds the deepest byte written since, for the
// report's stack_bytes (the report's own 2 KB buffer comes on top of it).
void markUnusedStack();
void noteStackUse();
// After introMain: SPEED.TXT in the current directory. False if it failed.
bool writeSpeedReport();
#endif

#if defined(INTRO_FRAME_CHECK_BUILD)
// The frame-check build (with the speed build): Escape is answered before
// frame kFrameCheckEscapeFrame + 1 is polled, as `intro-capture --frames
// kFrameCheckEscapeFrame` presses it, and the screen after the blur passes
// named in kFrameCheckFrames goes to FRAMEnnn.BIN: 64 000 bytes of VGA memory
// each, to hold against the capture's frames of the same numbers.
constexpr uint32_t kFrameCheckEscapeFrame = 300;
constexpr uint32_t kFrameCheckFrames[] = {1, 2, 150, 300, 301, 350};
#endif

}  // namespace platform::dos
