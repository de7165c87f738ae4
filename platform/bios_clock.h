// The BIOS's time of day, as its timer handler keeps it in the BIOS data
// area: at 0040:006C the ticks of 65 536 PIT clocks since midnight, at
// 0040:0070 the flag that midnight passed, which DOS reads (and clears) when
// it next asks the time and then moves its date on.
#pragma once

#include <stdint.h>

#include "platform/far_memory.h"

namespace platform {

constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint16_t kBiosTickCountOffset = 0x6C;
constexpr uint16_t kBiosMidnightFlagOffset = 0x70;
constexpr uint32_t kBiosTicksPerDay = 0x1800B0;  // what the BIOS counts to before it wraps

// Counts `ticks` that the BIOS's handler missed (it was not called), past
// midnight if need be. Call with interrupts disabled, or the handler may tick
// between the read and the write.
inline void advanceBiosClock(uint32_t ticks) {
    // A little-endian dword, as on every machine that runs the intro.
    uint32_t count;
    farReadRow(kBiosDataSegment, kBiosTickCountOffset, reinterpret_cast<uint8_t*>(&count), sizeof count);
    count += ticks;
    while (count >= kBiosTicksPerDay) {
        count -= kBiosTicksPerDay;
        farWrite(kBiosDataSegment, kBiosMidnightFlagOffset, 1);
    }
    farWriteRow(kBiosDataSegment, kBiosTickCountOffset, reinterpret_cast<const uint8_t*>(&count), sizeof count);
}

}  // namespace platform
