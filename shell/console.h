// Keyboard and mouse as the intro uses them.
#pragma once

#include <stdint.h>

// The waiting character, or 0 at once; no Ctrl+C check.
uint8_t pollConsoleChar();
// Mouse driver function 0002h; harmless without a driver.
void hideMouseCursor();
