// The intro's entry and the state the shell hands to the player.
#pragma once

#include <stdint.h>

#include "shell/shell_state.h"

constexpr uint8_t kEscapeChar = 27;
constexpr float kFlyAwayEndZ = 200.0f;

// Runs the whole show: start-up, the frame loop until Escape, the fly-away,
// shutdown. Returns the exit status: 0, or 1 when DOS could not supply the
// show's tables or its work buffer (a message is printed in text mode then).
int introMain();

// Whether the block the show plays from is whole. The built-in one is
// checked here, as a tool may have written another remix into a copy of the
// DOS program; a damaged one gets one line ("This program's show is damaged:
// what. Download it again.") and nothing else is touched. The DOS program
// asks before anything else and exits with status 1 on false.
bool checkShowContentBeforeStart();

// The steps, in the order introMain runs them. A host that cannot give the
// show a loop of its own (a web page runs a frame per callback) calls the
// one-frame steps itself; the loops below are nothing but those steps.
//
// Sets every piece of the show's state, so a second run in one process is
// the first one again. Returns false when the tables or the work buffer
// could not be obtained; text mode is back, nothing is held and the message
// printed by then.
bool setUpIntro();
// One frame of the main phase. Returns false, having drawn nothing, when an
// Escape was among the keys waiting: the fly-away comes next.
bool runMainFrame();
// One frame of the fly-away. Returns false, having drawn nothing, once camera
// 0 has reached kFlyAwayEndZ or when a second Escape was among the keys
// waiting: shutdown comes next.
bool runExitFrame();
void runFrameLoop();
void runExitLoop();
void shutDownIntro();
