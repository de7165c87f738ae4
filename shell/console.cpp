#include "shell/console.h"

#include "platform/platform.h"

uint8_t pollConsoleChar() { return platform::dosPollChar(); }

void hideMouseCursor() { platform::mouseHideCursor(); }
