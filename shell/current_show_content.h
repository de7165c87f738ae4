// The block the show plays its message and song from: the one the build made
// from the default remix, unless a host hands the show another before
// set-up (a remix from a file or a link). In the DOS program the built-in
// block stands at its full capacity, so that a tool can find it by its
// marker and write another remix into a copy of the program.
#pragma once

#include <stdint.h>

#include "shell/show_content.h"

// Generated at build time (shell/CMakeLists.txt): the DOS build gives it the
// full capacity, the others only what it uses.
extern const uint8_t kBuiltInShowContent[];
extern const uint16_t kBuiltInShowContentBytes;

// The block setUpIntro plays from.
const uint8_t* currentShowContent();
// For setUpIntro to take: the block is checked first, and a damaged one is
// not taken (the fault is returned, the current block stays). It must stay in
// place while the show runs. nullptr puts the built-in block back.
ShowContentFault setShowContent(const uint8_t* block, uint32_t bytes);
