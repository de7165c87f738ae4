// The message, cut at its spaces into one-word display lines, and the beat
// text that shows the next line on every beat.
#pragma once

#include <stdint.h>

constexpr int16_t kMessageTextBytes = 4000;
constexpr int16_t kMessageLineCapacity = 1000;
constexpr int16_t kMessageStringCount = 8;

constexpr int16_t kBeatTextTopRow = 180;
constexpr int16_t kBeatTextCentreColumn = 160;
constexpr uint8_t kBeatTextColour = 49;

// The joined message and its line tables, in far memory with the font
// (EffectsTables, effects_state.h): written by buildMessageLines, then only read.
struct MessageText {
    // The message strings joined end to end, with one terminating NUL.
    uint8_t text[kMessageTextBytes];
    // Line k runs from lineStart[k] up to the space at lineEnd[k]; a line may
    // be empty. Characters after the last space belong to no line.
    int16_t lineStart[kMessageLineCapacity];
    int16_t lineEnd[kMessageLineCapacity];
};

// Where the beat text stands in the lines: held in effects (effects_state.h).
struct MessageLines {
    int16_t lastLine;     // number of lines minus one; -1 when the text has no space
    int16_t currentLine;  // the line the next beat shows
};

// The stored message, in its order (effects/message_strings.cpp): the default
// remix's, from which the build makes the show's built-in content block. The
// show plays the message of its content block (shell/current_show_content.h).
extern const char* const kMessageStrings[kMessageStringCount];

// Joins the stored message and cuts it into lines; currentLine = 0.
void buildMessageLines();
// The same for any strings. A text too long for `text` is cut at its end, and
// spaces past the line tables' capacity end no further line.
void buildMessageLinesFrom(const char* const* strings, int16_t count);
// The same for one text of `bytes` bytes (a NUL in it ends it): the message
// of a show's content block, which has no NUL of its own.
void buildMessageLinesFromText(const uint8_t* text, uint16_t bytes);

// On a beat frame only (onBeat exactly 1, the beat clock's flag): draws the
// current line in 2x2 dots, centred on column 160 from row 180, and moves on
// to the next line (an empty one too).
void drawBeatText(int16_t onBeat);
