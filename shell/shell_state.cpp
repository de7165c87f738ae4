/*
 * Holds the shell's one record and resets it field by field.
 */
#include "shell/shell_state.h"

ShellState shell;

void resetShellState() {
    shell.song = AmdModule{};
    shell.playerState = PlayerState{};
    shell.beatClock = BeatClock{};
    shell.phase = IntroPhase::settingUp;
}
