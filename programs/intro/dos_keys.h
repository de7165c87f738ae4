// Host keys as DOS function 06h hands them to the intro: ASCII codes, and an
// extended key as 0 followed by its scan code.
#pragma once

#include <stdint.h>

#include <SDL_keycode.h>

#include <vector>

namespace intro {

struct DosKey {
    enum Kind : uint8_t { kNone, kCharacter, kExtended };
    Kind kind = kNone;
    uint8_t code = 0;  // the character, or the scan code of an extended key
    bool operator==(const DosKey&) const = default;
};

// A key press. Printable characters are left to textToDosChars (they arrive
// as text input, with the keyboard layout applied); this covers the keys that
// produce no text: Escape, Enter, Backspace, Tab, Ctrl+letter, the function,
// cursor and editing keys.
DosKey dosKeyFor(SDL_Keycode key, uint16_t modifiers);

// Text input (UTF-8) as DOS characters: printable ASCII passes, anything
// else is dropped.
std::vector<uint8_t> textToDosChars(const char* utf8);

// Alt+Enter and F11: the keys that toggle fullscreen and never reach DOS.
bool isFullscreenToggle(SDL_Keycode key, uint16_t modifiers);

}  // namespace intro
