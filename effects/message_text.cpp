#include "effects/message_text.h"

#include "canvas/work_buffer.h"
#include "effects/effects_state.h"

namespace {

constexpr uint8_t kLineSeparator = 0x20;
constexpr int16_t kCellPixels = 16;  // 8 glyph pixels, each drawn 2x2
constexpr int16_t kGlyphSide = 8;

void clearMessageText() {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&effects.messageText);
    for (uint16_t i = 0; i < sizeof effects.messageText; ++i) bytes[i] = 0;
}

// A plain NUL-terminated append, stopping where the text is full.
void appendString(const char* string) {
    int16_t end = 0;
    while (effects.messageText.text[end] != 0) ++end;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(string);
    while (*from != 0 && end < kMessageTextBytes - 1) effects.messageText.text[end++] = *from++;
    effects.messageText.text[end] = 0;
}

void drawGlyph(const uint8_t* glyph, int16_t left) {
    for (int16_t r = 0; r < kGlyphSide; ++r) {
        for (int16_t c = 0; c < kGlyphSide; ++c) {
            if (glyph[kGlyphSide * r + c] != 0) {
                plotDot2x2(introWorkBuffer, static_cast<int16_t>(left + 2 * c),
                           static_cast<int16_t>(kBeatTextTopRow + 2 * r), kBeatTextColour);
            }
        }
    }
}

}  // namespace

void buildMessageLinesFrom(const char* const* strings, int16_t count) {
    // The tables start zeroed, as at program start, so a text without a space
    // leaves line 0 empty.
    clearMessageText();
    for (int16_t s = 0; s < count; ++s) appendString(strings[s]);

    int16_t n = 0;
    for (int16_t i = 0; effects.messageText.text[i] != 0; ++i) {
        if (effects.messageText.text[i] != kLineSeparator) continue;
        // lineStart takes one entry more than lineEnd.
        if (n >= kMessageLineCapacity - 1) break;
        effects.messageText.lineEnd[n] = i;
        effects.messageText.lineStart[n + 1] = static_cast<int16_t>(i + 1);
        ++n;
    }
    effects.messageText.lastLine = static_cast<int16_t>(n - 1);
    effects.messageText.currentLine = 0;
}

void buildMessageLines() { buildMessageLinesFrom(kMessageStrings, kMessageStringCount); }

void drawBeatText(int16_t onBeat) {
    if (onBeat != 1) return;

    MessageText& m = effects.messageText;
    const int16_t start = m.lineStart[m.currentLine];
    const int16_t end = m.lineEnd[m.currentLine];
    const int16_t length = static_cast<int16_t>(end - start);
    // 16 pixels a character, centred: a 20-character line fills the width.
    const int16_t left = static_cast<int16_t>(kBeatTextCentreColumn - (kCellPixels / 2) * length);
    for (int16_t i = start; i < end; ++i) {
        const uint8_t code = m.text[i];
        if (code >= kGlyphCount) continue;  // 0xFF has no glyph
        drawGlyph(effects.fontGlyphs.glyph[code], static_cast<int16_t>(left + kCellPixels * (i - start)));
    }

    m.currentLine = static_cast<int16_t>(m.currentLine + 1);
    if (m.currentLine > m.lastLine) m.currentLine = 0;
}
