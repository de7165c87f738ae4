// Everything the shell writes, in one record with one instance: the song and
// the player's work area it hands to the music, the beat clock, and the phase
// the show is in. Zero at program load; start-up resets it to that first of all.
#pragma once

#include <stdint.h>

#include "music/amd_module.h"
#include "music/player_state.h"
#include "shell/beat_clock.h"

// Phase the show is in, for tools that watch it (capture logs, tests).
enum class IntroPhase : uint8_t { settingUp, running, flyingAway, shuttingDown, done };

struct ShellState {
    // The player's work area; its `row` byte is what the beat clock reads.
    PlayerState playerState;
    BeatClock beatClock;
    volatile IntroPhase phase;
    // The song of the show's content block, read in place; the player keeps
    // a pointer to this view.
    AmdModule song;
};

extern ShellState shell;

// All of it zero, as at program load: the phase is settingUp.
void resetShellState();
