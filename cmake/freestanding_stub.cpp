// Link stub for the freestanding build check: every platform service as an
// empty function, plus the few symbols the compiler itself may call.
#include <stddef.h>
#include <stdint.h>

#include "platform/fpu.h"
#include "platform/platform.h"

namespace platform {
// Static storage makes this null at load, and no stub here points it at memory.
uint8_t* gHostMemory;
void outByte(uint16_t, uint8_t) {}
uint8_t inByte(uint16_t) { return 0xFF; }
void disableInterrupts() {}
void enableInterrupts() {}
void dosPrintChar(uint8_t) {}
// 27 is ASCII Escape; with dosCharWaiting always true, a caller that polls finds this key at once.
uint8_t dosPollChar() { return 27; }
bool dosCharWaiting() { return true; }
uint16_t dosAllocate(uint16_t) { return 0; }
void dosFree(uint16_t) {}
InterruptVector dosGetVector(uint8_t) { return {0, 0}; }
void dosSetVector(uint8_t, InterruptVector) {}
InterruptVector bindInterruptHandler(InterruptHandler) { return {0, 0}; }
void biosSetVideoMode(uint8_t) {}
void mouseHideCursor() {}
void awaitBiosTicks(uint8_t) {}
void endOfFrame() {}
double sine(double x) { return x; }
double cosine(double) { return 1.0; }
}  // namespace platform

int introMain();

extern "C" {
// C linkage keeps the name unmangled, so calls the compiler emits for struct copies resolve here.
// A count of 0 copies nothing, since n is tested before each byte.
void* memcpy(void* d, const void* s, size_t n) {
    auto* dd = static_cast<unsigned char*>(d);
    auto* ss = static_cast<const unsigned char*>(s);
    while (n--) *dd++ = *ss++;
    return d;
}
void* memmove(void* d, const void* s, size_t n) { return memcpy(d, s, n); }
// Only the low byte of v is stored: 0x1FF fills with 0xFF.
void* memset(void* d, int v, size_t n) {
    auto* dd = static_cast<unsigned char*>(d);
    while (n--) *dd++ = static_cast<unsigned char>(v);
    return d;
}
[[noreturn]] void freestandingEntry() {
    introMain();
    // The function is declared noreturn, so it must spin here once introMain returns.
    for (;;) {
    }
}
}
