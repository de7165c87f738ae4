// Machine access that only the DOS test programs need.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

namespace dos_test {

inline uint16_t dataSegment() {
    uint16_t s;
    asm volatile("movw %%ds, %0" : "=r"(s));
    return s;
}

inline uint16_t fsSegment() {
    uint16_t s;
    asm volatile("movw %%fs, %0" : "=r"(s));
    return s;
}

inline void setFsSegment(uint16_t s) { asm volatile("movw %w0, %%fs" : : "r"(s)); }

inline void halt() { asm volatile("hlt"); }

// BIOS data area 0040:006C, the 18.2 Hz tick count.
inline uint32_t biosTicks() {
    uint32_t ticks;
    asm volatile("pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\tmovl %%es:0x6c, %0\n\tpopw %%es"
                 : "=r"(ticks)
                 :
                 : "eax", "memory");
    return ticks;
}

// Video BIOS function 0Fh: the current mode.
inline uint8_t biosVideoMode() {
    uint16_t ax;
    uint16_t bx;
    asm volatile("int $0x10" : "=a"(ax), "=b"(bx) : "a"(0x0F00) : "ecx", "edx", "esi", "edi", "memory");
    return static_cast<uint8_t>(ax);
}

// The reload value of PIT channel 0 as its counter shows it: in mode 3 it
// counts down by two from the divisor, twice per period, so the largest of
// latched reads (command 00h to port 43h) taken without pause over two
// periods is the divisor (less one when odd, less a few counts between
// reads). `interruptCount` tells when two interrupts have passed. A measure in
// machine time, unlike the RTC, which DOSBox takes from the host clock.
inline uint16_t pitReloadSeen(uint32_t (*interruptCount)()) {
    uint16_t largest = 0;
    const uint32_t start = interruptCount();
    while (interruptCount() - start < 2) {
        platform::disableInterrupts();
        platform::outByte(0x43, 0x00);
        const uint8_t low = platform::inByte(0x40);
        const uint8_t high = platform::inByte(0x40);
        platform::enableInterrupts();
        const uint16_t count = static_cast<uint16_t>(low | (high << 8));
        if (count > largest) largest = count;
    }
    return largest;
}

// Waits for `count` interrupts (hlt), with interrupts enabled.
inline void awaitInterrupts(int count) {
    for (int i = 0; i < count; ++i) halt();
}

// The command tail from the PSP (DS:0080h in a .COM): does it contain `word`?
inline bool commandTailHas(const char* word) {
    const char* psp;
    asm("" : "=r"(psp) : "0"(0));  // DS:0000, hidden from gcc's bounds checks
    const int length = static_cast<uint8_t>(psp[0x80]);
    const char* tail = psp + 0x81;
    for (int start = 0; start < length; ++start) {
        int i = 0;
        while (word[i] != 0 && start + i < length && (tail[start + i] | 0x20) == (word[i] | 0x20)) ++i;
        if (word[i] == 0) return true;
    }
    return false;
}

// The first decimal number in the command tail, or 0.
inline uint16_t commandTailNumber() {
    const char* psp;
    asm("" : "=r"(psp) : "0"(0));
    const int length = static_cast<uint8_t>(psp[0x80]);
    const char* tail = psp + 0x81;
    uint16_t value = 0;
    bool seen = false;
    for (int i = 0; i < length; ++i) {
        if (tail[i] >= '0' && tail[i] <= '9') {
            value = static_cast<uint16_t>(value * 10 + (tail[i] - '0'));
            seen = true;
        } else if (seen) {
            break;
        }
    }
    return value;
}

}  // namespace dos_test
