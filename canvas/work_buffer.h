// The WorkBuffer: the intro's one off-screen picture, and the two clipped
// plots through which everything is drawn into it.
#pragma once

#include <stdint.h>

#include "platform/far_memory.h"
#include "platform/pc_hardware.h"

// The screen's width and rows, and two rows more.
constexpr uint16_t kWorkWidth = kScreenWidth;
constexpr uint16_t kWorkRows = 202;  // rows 200 and 201 stay 0: the blur's lower neighbours
constexpr uint16_t kPictureRows = kScreenHeight;
constexpr uint16_t kWorkBufferBytes = kWorkWidth * kWorkRows;  // 64 640

// A DOS memory block of kWorkBufferBytes; cell (x, y) is byte 320 * y + x.
struct WorkBuffer {
    uint16_t segment;
};

// The one instance: set by the shell when it acquires the block, read by the
// operations that take no buffer argument (motion, dot field, beat text).
extern WorkBuffer introWorkBuffer;

// Writes the cell only if x < 320 and y < 200 taken as unsigned 16-bit values,
// so negative coordinates fail the same test.
inline void plotDot(WorkBuffer buffer, int16_t x, int16_t y, uint8_t colour) {
    const uint16_t ux = static_cast<uint16_t>(x);
    const uint16_t uy = static_cast<uint16_t>(y);
    if (ux < kWorkWidth && uy < kPictureRows) {
        platform::farWrite(buffer.segment, static_cast<uint16_t>(uy * kWorkWidth + ux), colour);
    }
}

// The four cells (x, y) .. (x + 1, y + 1), each clipped on its own; x + 1 and
// y + 1 wrap in 16 bits.
inline void plotDot2x2(WorkBuffer buffer, int16_t x, int16_t y, uint8_t colour) {
    const int16_t x1 = static_cast<int16_t>(static_cast<uint16_t>(x) + 1u);
    const int16_t y1 = static_cast<int16_t>(static_cast<uint16_t>(y) + 1u);
    plotDot(buffer, x, y, colour);
    plotDot(buffer, x1, y, colour);
    plotDot(buffer, x, y1, colour);
    plotDot(buffer, x1, y1, colour);
}
