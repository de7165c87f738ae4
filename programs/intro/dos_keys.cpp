/*
 * Translates SDL key presses and text input into DOS key codes. dosKeyFor() tries the fixed
 * control keys, then Ctrl with a letter, then the scan code table; textToDosChars() handles typed
 * text separately.
 */
#include "programs/intro/dos_keys.h"

namespace intro {

namespace {

struct ExtendedKey {
    SDL_Keycode key;
    uint8_t scanCode;
};

// The PC/AT keyboard's scan codes for keys that BIOS reports with ASCII 0.
constexpr ExtendedKey kExtendedKeys[] = {
    {SDLK_F1, 0x3B},     {SDLK_F2, 0x3C},   {SDLK_F3, 0x3D},   {SDLK_F4, 0x3E},       {SDLK_F5, 0x3F},
    {SDLK_F6, 0x40},     {SDLK_F7, 0x41},   {SDLK_F8, 0x42},   {SDLK_F9, 0x43},       {SDLK_F10, 0x44},
    {SDLK_F12, 0x86},    {SDLK_HOME, 0x47}, {SDLK_UP, 0x48},   {SDLK_PAGEUP, 0x49},   {SDLK_LEFT, 0x4B},
    {SDLK_RIGHT, 0x4D},  {SDLK_END, 0x4F},  {SDLK_DOWN, 0x50}, {SDLK_PAGEDOWN, 0x51}, {SDLK_INSERT, 0x52},
    {SDLK_DELETE, 0x53},
};

}  // namespace

// Ask this before dosKeyFor(), which ignores Alt and would turn Alt+Enter into a plain 13.
bool isFullscreenToggle(SDL_Keycode key, uint16_t modifiers) {
    return key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (modifiers & KMOD_ALT));
}

DosKey dosKeyFor(SDL_Keycode key, uint16_t modifiers) {
    switch (key) {
    case SDLK_ESCAPE:
        return {DosKey::kCharacter, 27};
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return {DosKey::kCharacter, 13};
    case SDLK_BACKSPACE:
        return {DosKey::kCharacter, 8};
    case SDLK_TAB:
        return {DosKey::kCharacter, 9};
    default:
        break;
    }
    if ((modifiers & KMOD_CTRL) && key >= SDLK_a && key <= SDLK_z) {
        return {DosKey::kCharacter, uint8_t(key - SDLK_a + 1)};  // Ctrl+C is 3, an ordinary character
    }
    for (const ExtendedKey& e : kExtendedKeys) {
        if (e.key == key) return {DosKey::kExtended, e.scanCode};
    }
    // kNone, for instance for a plain letter, which arrives as text input instead.
    return {};
}

std::vector<uint8_t> textToDosChars(const char* utf8) {
    std::vector<uint8_t> chars;
    for (const char* p = utf8; *p; ++p) {
        const auto c = uint8_t(*p);
        // Every byte of a multi-byte UTF-8 character is 0x80 or above, so none can pass for ASCII:
        // "né" gives just "n".
        if (c >= 0x20 && c < 0x7F) chars.push_back(c);
    }
    return chars;
}

}  // namespace intro
