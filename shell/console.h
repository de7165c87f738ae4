// Keyboard and mouse as the intro uses them.
#pragma once

#include <stdint.h>

// The waiting character, or 0 at once; no Ctrl+C check.
uint8_t pollConsoleChar();
// Reads the characters waiting, up to and including an Escape; true when
// there was one. Everything else read is dropped, an extended key (0, then
// its scan code) as a whole whatever its scan code; what follows the Escape
// stays waiting.
bool pollForEscape();
// Mouse driver function 0002h; harmless without a driver.
void hideMouseCursor();
