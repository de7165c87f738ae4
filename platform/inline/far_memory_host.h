// Host mapping of the far-memory accessors: segment:offset into the current
// PC model's conventional memory (1 MiB plus the 64 KB that segment FFFFh
// reaches).
#pragma once

#include <stdint.h>

// Far memory is plain memory here: fast paths may work on it through farPointer.
#define PLATFORM_FLAT_FAR_MEMORY 1

namespace platform {

// Bound by the host PC model when it becomes the current machine.
extern uint8_t* gHostMemory;

inline uint8_t* farPointer(uint16_t segment, uint16_t offset) {
    return gHostMemory + (static_cast<uint32_t>(segment) << 4) + offset;
}
inline uint8_t farRead(uint16_t segment, uint16_t offset) { return *farPointer(segment, offset); }
inline void farWrite(uint16_t segment, uint16_t offset, uint8_t value) { *farPointer(segment, offset) = value; }
inline void farReadRow(uint16_t segment, uint16_t offset, uint8_t* to, uint16_t count) {
    __builtin_memcpy(to, farPointer(segment, offset), count);
}
inline void farWriteRow(uint16_t segment, uint16_t offset, const uint8_t* from, uint16_t count) {
    __builtin_memcpy(farPointer(segment, offset), from, count);
}

}  // namespace platform
