#include "shell/console.h"

#include "platform/platform.h"
#include "shell/intro.h"

uint8_t pollConsoleChar() { return platform::dosPollChar(); }

bool pollForEscape() {
    // All of them, not one a frame: on a slow machine a held key refills the
    // BIOS's 15-key buffer faster than one read a frame empties it, and the
    // BIOS drops an Escape typed into a full buffer.
    do {
        if (pollConsoleChar() == kEscapeChar) return true;
    } while (platform::dosCharWaiting());
    return false;
}

void hideMouseCursor() { platform::mouseHideCursor(); }
