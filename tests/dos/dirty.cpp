// Fills all free conventional memory with AAh and exits, so that the next
// program finds garbage in what will be its .bss (DOS does not clear it).
#include <stdint.h>

#include "platform/far_memory.h"
#include "platform/platform.h"

int introMain() {
    uint16_t paragraphs = 0xFFFF;
    uint16_t segment;
    bool failed;
    // The request fails, and BX reports the largest free block.
    asm volatile("int $0x21" : "=a"(segment), "+b"(paragraphs), "=@ccc"(failed) : "a"(0x4800) : "memory");
    segment = platform::dosAllocate(paragraphs);
    if (segment == 0) return 1;
    for (uint32_t p = 0; p < paragraphs; p += 0x1000) {
        const uint16_t s = static_cast<uint16_t>(segment + p);
        const uint32_t left = (paragraphs - p) * 16u;
        const uint32_t bytes = left < 0x10000u ? left : 0x10000u;
        for (uint32_t o = 0; o < bytes; ++o) platform::farWrite(s, static_cast<uint16_t>(o), 0xAA);
    }
    platform::dosFree(segment);
    return 0;
}
