// DOS mapping of the far-memory accessors: FS segment-override accesses.
//
// The program lives in one 64 KB segment (CS = DS = ES = SS); the WorkBuffer
// block and VGA memory lie outside it. A flat 32-bit offset past 64 KB would
// fault on a CPU that checks real-mode segment limits (and under a V86 memory
// manager), so every access names its segment. Each accessor loads FS itself
// (a couple of clocks in real mode), and the interrupt entry saves and restores
// FS, so nobody has to keep FS set up between calls.
//
// Compiled by g++ -m16 (.code16gcc): gcc's own string instructions use 16-bit
// SI/DI/CX, so the row copies say addr32 and take full 32-bit registers.
#pragma once

#include <stdint.h>

namespace platform {

// The offset goes in as a memory operand of DS so that gcc forms the address
// with its ordinary addressing modes (base + index + displacement); only the
// segment prefix is ours. The segment load and the access are one asm
// statement, so nothing can come between them.
inline __attribute__((always_inline)) uint8_t& farCell(uint16_t offset) {
    return *reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(offset));
}

inline __attribute__((always_inline)) uint8_t farRead(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w2, %%fs\n\tmovb %%fs:%1, %0" : "=q"(value) : "m"(farCell(offset)), "r"(segment));
    return value;
}

inline __attribute__((always_inline)) void farWrite(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w2, %%fs\n\tmovb %1, %%fs:%0" : "=m"(farCell(offset)) : "qi"(value), "r"(segment));
}

// far segment:offset -> near buffer. movs may take its source from FS; the
// destination is ES:EDI, which is our own segment. Dwords first, then the
// remaining bytes.
inline __attribute__((always_inline)) void farReadRow(uint16_t segment, uint16_t offset, uint8_t* to,
                                                      uint16_t count) {
    uint32_t source = offset;
    uint32_t counter = count;
    asm volatile(
        "movw %w3, %%fs\n\t"
        "movl %%ecx, %%edx\n\t"
        "shrl $2, %%ecx\n\t"
        "addr32 rep movsl %%fs:(%%esi), %%es:(%%edi)\n\t"
        "movl %%edx, %%ecx\n\t"
        "andl $3, %%ecx\n\t"
        "addr32 rep movsb %%fs:(%%esi), %%es:(%%edi)"
        : "+&S"(source), "+&D"(to), "+&c"(counter)
        : "r"(segment)
        : "edx", "memory");
}

// near buffer -> far segment:offset: ES is pointed at the block for the copy
// and put back afterwards (gcc's code relies on ES = DS).
inline __attribute__((always_inline)) void farWriteRow(uint16_t segment, uint16_t offset, const uint8_t* from,
                                                       uint16_t count) {
    uint32_t target = offset;
    uint32_t counter = count;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "movl %%ecx, %%edx\n\t"
        "shrl $2, %%ecx\n\t"
        "addr32 rep movsl\n\t"
        "movl %%edx, %%ecx\n\t"
        "andl $3, %%ecx\n\t"
        "addr32 rep movsb\n\t"
        "popw %%es"
        : "+&S"(from), "+&D"(target), "+&c"(counter)
        : "r"(segment)
        : "edx", "memory");
}

}  // namespace platform
