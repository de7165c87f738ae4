// The song the intro plays, compiled at build time from music/song/ by
// `amdtool build`.
#pragma once

#include "music/amd_module.h"

extern const AmdModule kEmbeddedSong;
