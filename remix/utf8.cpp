/*
 * Decodes and encodes single UTF-8 characters and counts them. A bad sequence is reported as one
 * invalid byte, so a caller that steps on by the returned size always advances and picks up again
 * at the next byte.
 */
#include "remix/utf8.h"

namespace remix {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Character decodeUtf8(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1, true};
    size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        return {0, 1, false};
    }
    if (at + length > text.size()) return {0, 1, false};
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        // Only the lead is given up: in C3 41 the C3 is invalid, and the 41 is then read as "A".
        if (!isContinuation(next)) return {0, 1, false};
        value = (value << 6) | (next & 0x3F);
    }
    // The lowest value for each length catches overlong forms: C0 80 decodes to 0, below 0x80.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 1, false};
    return {value, length, true};
}

// Does not check its input. U+00E9 takes the second branch: C0 | 3 = C3, then 80 | 29 = A9.
void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

size_t utf8Characters(std::string_view text, size_t bytes) {
    size_t characters = 0;
    // A character that starts before the limit counts even if it ends beyond it.
    for (size_t at = 0; at < bytes && at < text.size(); ++characters) at += decodeUtf8(text, at).bytes;
    return characters;
}

}  // namespace remix
