/*
 * Joins strings into one text in far memory, cuts it at its spaces into tables of start and end
 * offsets, and draws one table entry per beat in 2x2 dots. Each build function clears, appends and
 * cuts in that order, and drawing relies on the tables and the current line this leaves behind.
 * The text and tables are reached through far accessors on effects.tablesSegment, while the
 * position in the lines sits in effects.messageLines.
 */
#include "effects/message_text.h"

#include <stddef.h>

#include "canvas/work_buffer.h"
#include "effects/effects_state.h"
#include "platform/far_memory.h"

namespace {

constexpr uint8_t kLineSeparator = 0x20;
constexpr int16_t kCellPixels = 16;  // 8 glyph pixels, each drawn 2x2
constexpr int16_t kGlyphSide = 8;

// Where the tables lie in effects.tablesSegment.
constexpr uint16_t kGlyphsAt = offsetof(EffectsTables, fontGlyphs);
constexpr uint16_t kMessageAt = offsetof(EffectsTables, messageText);
constexpr uint16_t kTextAt = kMessageAt + offsetof(MessageText, text);
constexpr uint16_t kLineStartAt = kMessageAt + offsetof(MessageText, lineStart);
constexpr uint16_t kLineEndAt = kMessageAt + offsetof(MessageText, lineEnd);

uint8_t textAt(int16_t i) { return platform::farRead(effects.tablesSegment, static_cast<uint16_t>(kTextAt + i)); }

void setTextAt(int16_t i, uint8_t code) {
    platform::farWrite(effects.tablesSegment, static_cast<uint16_t>(kTextAt + i), code);
}

uint16_t lineEntry(uint16_t table, int16_t k) { return static_cast<uint16_t>(table + sizeof(int16_t) * k); }

int16_t lineStart(int16_t k) {
    return platform::farLoad<int16_t>(effects.tablesSegment, lineEntry(kLineStartAt, k));
}
int16_t lineEnd(int16_t k) { return platform::farLoad<int16_t>(effects.tablesSegment, lineEntry(kLineEndAt, k)); }

void clearMessageText() {
    platform::farFill(effects.tablesSegment, kMessageAt, 0, sizeof(MessageText));
    effects.messageLines = MessageLines{};
}

// A plain NUL-terminated append of at most `bytes` bytes, stopping where the
// text is full.
void appendText(const uint8_t* from, uint16_t bytes) {
    // The end is found by scanning for the NUL, so the text must be cleared or terminated before
    // the first append.
    int16_t end = 0;
    while (textAt(end) != 0) ++end;
    // The bound keeps the last byte for the NUL: of 4000 bytes at most 3999 hold characters, and
    // the rest of the input is dropped.
    for (uint16_t i = 0; i < bytes && from[i] != 0 && end < kMessageTextBytes - 1; ++i) setTextAt(end++, from[i]);
    setTextAt(end, 0);
}

// 0xFFFF is more than the text can hold, so the copy ends at the string's own NUL or at a full
// text.
void appendString(const char* string) { appendText(reinterpret_cast<const uint8_t*>(string), 0xFFFF); }

void drawGlyph(uint8_t code, int16_t left) {
    uint8_t glyph[kGlyphBytes];
    // The code must be below kGlyphCount, or the read would run past the font table.
    platform::farReadRow(effects.tablesSegment, static_cast<uint16_t>(kGlyphsAt + kGlyphBytes * code), glyph,
                         kGlyphBytes);
    for (int16_t r = 0; r < kGlyphSide; ++r) {
        for (int16_t c = 0; c < kGlyphSide; ++c) {
            if (glyph[kGlyphSide * r + c] != 0) {
                plotDot2x2(introWorkBuffer, static_cast<int16_t>(left + 2 * c),
                           static_cast<int16_t>(kBeatTextTopRow + 2 * r), kBeatTextColour);
            }
        }
    }
}

// Cuts the joined text at its spaces into lines.
void cutMessageLines() {
    int16_t n = 0;
    for (int16_t i = 0; textAt(i) != 0; ++i) {
        if (textAt(i) != kLineSeparator) continue;
        // lineStart takes one entry more than lineEnd.
        if (n >= kMessageLineCapacity - 1) break;
        platform::farStore(effects.tablesSegment, lineEntry(kLineEndAt, n), i);
        platform::farStore(effects.tablesSegment, lineEntry(kLineStartAt, static_cast<int16_t>(n + 1)),
                           static_cast<int16_t>(i + 1));
        ++n;
    }
    effects.messageLines.lastLine = static_cast<int16_t>(n - 1);
    effects.messageLines.currentLine = 0;
}

}  // namespace

// The tables start zeroed, as at program start, so a text without a space
// leaves line 0 empty.
void buildMessageLinesFrom(const char* const* strings, int16_t count) {
    clearMessageText();
    for (int16_t s = 0; s < count; ++s) appendString(strings[s]);
    cutMessageLines();
}

void buildMessageLinesFromText(const uint8_t* text, uint16_t bytes) {
    clearMessageText();
    appendText(text, bytes);
    cutMessageLines();
}

void buildMessageLines() { buildMessageLinesFrom(kMessageStrings, kMessageStringCount); }

void drawBeatText(int16_t onBeat) {
    if (onBeat != 1) return;

    MessageLines& m = effects.messageLines;
    const int16_t start = lineStart(m.currentLine);
    const int16_t end = lineEnd(m.currentLine);
    // An empty line has length 0 and draws nothing; five characters start at column 160 - 8 * 5 =
    // 120.
    const int16_t length = static_cast<int16_t>(end - start);
    // 16 pixels a character, centred: a 20-character line fills the width.
    const int16_t left = static_cast<int16_t>(kBeatTextCentreColumn - (kCellPixels / 2) * length);
    for (int16_t i = start; i < end; ++i) {
        const uint8_t code = textAt(i);
        // The position comes from i, so a skipped code still leaves its 16-pixel gap.
        if (code >= kGlyphCount) continue;  // 0xFF has no glyph
        drawGlyph(code, static_cast<int16_t>(left + kCellPixels * (i - start)));
    }

    m.currentLine = static_cast<int16_t>(m.currentLine + 1);
    if (m.currentLine > m.lastLine) m.currentLine = 0;
}
