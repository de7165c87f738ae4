// Display set-up and tear-down: the block of the show's tables the font goes
// into, the font capture that also sets mode 13h, the work buffer, the flame
// palette, text mode at the end.
#pragma once

#include <stdint.h>

#include "canvas/work_buffer.h"
#include "effects/effects_state.h"
#include "platform/pc_hardware.h"
#include "render3d/render3d_state.h"

// One DOS block beside the WorkBuffer for the tables start-up fills and the
// frames only read: the effects' (the font, the message and its lines), then
// the renderer's (the cloud).
constexpr uint16_t kShowTablesParagraphs = kEffectsTablesParagraphs + kRender3dTablesParagraphs;

constexpr uint8_t kFirstPrintedCode = 0x20;
constexpr uint8_t kLastPrintedCode = 0xFE;
constexpr uint8_t kGradientEntries = 25;  // 0-24 black to red, 25-49 red to yellow

// DOS function 48h for `bytes` / 16 paragraphs (the remainder dropped); the
// block's segment, or 0 when DOS reports failure.
uint16_t dosAllocateBytes(uint16_t bytes);

// Allocates the block, zeroes it and hands each part the segment of its
// tables (effects.tablesSegment, render3d.tablesSegment); false, with nothing
// written, when DOS cannot supply it. Before captureFont, which fills the font.
bool acquireShowTables();
void releaseShowTables();

void captureFont();
// A zero-filled WorkBuffer; segment 0 when DOS cannot supply the block (then
// nothing has been written).
WorkBuffer acquireWorkBuffer();
void loadGradientPalette();
void releaseWorkBuffer(WorkBuffer buffer);
void restoreTextMode();
