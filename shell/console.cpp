#include "shell/console.h"

#include "platform/platform.h"
#include "shell/intro.h"

uint8_t pollConsoleChar() { return platform::dosPollChar(); }

bool pollForEscape() {
    // All of them, not one a frame: on a slow machine a held key refills the
    // BIOS's 15-key buffer faster than one read a frame empties it, and the
    // BIOS drops an Escape typed into a full buffer. Asked before each read:
    // a 0 from DOS is either nothing or the first half of an extended key.
    while (platform::dosCharWaiting()) {
        const uint8_t code = pollConsoleChar();
        if (code == kEscapeChar) return true;
        // An extended key: its scan code, which DOS holds for the next read,
        // is no character (Alt+]'s is 1Bh, Escape's own code).
        if (code == 0) pollConsoleChar();
    }
    return false;
}

void hideMouseCursor() { platform::mouseHideCursor(); }
