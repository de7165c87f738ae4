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
