// Everything the effects write, in one record with one instance: the font
// captured at start-up and the message cut into lines. Zero at program load;
// start-up resets it to that before captureFont and buildMessageLines fill it.
#pragma once

#include "effects/font_glyphs.h"
#include "effects/message_text.h"

struct EffectsState {
    FontGlyphs fontGlyphs;
    MessageText messageText;
};

extern EffectsState effects;

// All of it zero, as at program load.
void resetEffectsState();
