// Everything the effects write, in one record with one instance, and their
// large tables: the font captured at start-up and the message cut into lines.
//
// The tables (24 KB) are filled at start-up and only read by the frames; they
// live in far memory beside the WorkBuffer, reached through the far-memory
// accessors, so that the DOS program's one 64 KB segment keeps room for its
// code, the song and the stack (docs/architecture.md, DOS memory budget).
#pragma once

#include <stdint.h>

#include "effects/font_glyphs.h"
#include "effects/message_text.h"
#include "platform/pc_hardware.h"

// At offset 0 of the segment effects.tablesSegment.
struct EffectsTables {
    FontGlyphs fontGlyphs;
    MessageText messageText;
};

constexpr uint16_t kEffectsTablesParagraphs = (sizeof(EffectsTables) + kParagraphBytes - 1) / kParagraphBytes;

// Zero at program load; start-up resets it to that, then the shell hands it
// the tables' segment before captureFont and buildMessageLines fill them.
struct EffectsState {
    uint16_t tablesSegment;
    MessageLines messageLines;
};

extern EffectsState effects;

// All of it zero, as at program load (the tables are zeroed when the shell
// acquires them).
void resetEffectsState();
