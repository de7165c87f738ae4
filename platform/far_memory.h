// Byte access to memory outside the program's own data: the WorkBuffer block
// that DOS allocates and VGA memory at segment A000h.
//
// The core reaches both only through these accessors. On DOS they are
// FS/GS segment-override accesses (a flat 32-bit pointer past 64 KB faults on
// a CPU that checks real-mode segment limits); on the host they index the PC
// model's conventional memory.
//
//   uint8_t farRead(uint16_t segment, uint16_t offset);
//   void    farWrite(uint16_t segment, uint16_t offset, uint8_t value);
//   void    farReadRow(uint16_t segment, uint16_t offset, uint8_t* to, uint16_t count);
//   void    farWriteRow(uint16_t segment, uint16_t offset, const uint8_t* from, uint16_t count);
//
// and, built on the row copies, a whole value of a plain type (a table entry,
// a record):
//
//   T       farLoad<T>(uint16_t segment, uint16_t offset);
//   void    farStore(uint16_t segment, uint16_t offset, const T& value);
//   void    farFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count);
//
// Offsets never wrap past the end of the segment (offset + count <= 65536).
#pragma once

#include <stdint.h>

#include "platform/pc_hardware.h"

namespace platform {
// Mode 13h video memory: 320 bytes per row, 200 rows.
using ::kVgaSegment;
}  // namespace platform

#if defined(PLATFORM_DOS)
#include "platform/inline/far_memory_dos.h"
#else
#include "platform/inline/far_memory_host.h"
#endif

namespace platform {

// Byte copies: a float comes back with the same bits, whatever they are.
template <typename T>
inline T farLoad(uint16_t segment, uint16_t offset) {
    static_assert(__is_trivially_copyable(T), "far memory holds plain values");
    T value;
    farReadRow(segment, offset, reinterpret_cast<uint8_t*>(&value), sizeof value);
    return value;
}

template <typename T>
inline void farStore(uint16_t segment, uint16_t offset, const T& value) {
    static_assert(__is_trivially_copyable(T), "far memory holds plain values");
    farWriteRow(segment, offset, reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

// In rows of 64 bytes: a block is cleared at the speed of the row copy.
inline void farFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
    uint8_t row[64];
    for (uint8_t& b : row) b = value;
    while (count > 0) {
        const uint16_t n = count < sizeof row ? count : static_cast<uint16_t>(sizeof row);
        farWriteRow(segment, offset, row, n);
        offset = static_cast<uint16_t>(offset + n);
        count = static_cast<uint16_t>(count - n);
    }
}

}  // namespace platform
