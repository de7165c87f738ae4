/*
 * Holds the music's one shared state and resets it to zeros.
 */
#include "music/music_state.h"

MusicState music = {};

void resetMusicState() { music = MusicState{}; }
