// The characters the show's font has: the BIOS's 8x8 font, code page 437,
// printed from 0x20 to 0xFE at start-up (shell/display_setup.h). A remix is
// written in Unicode; the show's content block holds these codes.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>

namespace remix {

// The font's code for a character, or nothing when the font lacks it (a
// control character, U+00A0, an emoji ...).
std::optional<uint8_t> fontCode(char32_t character);

// The character a font code stands for (0x20..0xFE).
char32_t fontCharacter(uint8_t code);

// A text of font codes in UTF-8.
std::string utf8OfFontText(std::string_view codes);

}  // namespace remix
