// The platform services on the real machine: DOS, BIOS and mouse driver
// interrupts, port I/O and the x87 (the console is in console.cpp).
#include "platform/bios_clock.h"
#include "platform/dos/frame_pacing.h"
#include "platform/dos/interrupt_entries.h"
#include "platform/dos/speed_counters.h"
#include "platform/far_memory.h"
#include "platform/fpu.h"
#include "platform/platform.h"

// Null until bindInterruptHandler sets it. dosTimerInterrupt calls it without a check, so bind
// before the timer vector names dosInterruptEntry.
platform::InterruptHandler dosBoundHandler;

namespace platform {

namespace {

constexpr uint8_t kIretOpcode = 0xCF;
constexpr uint8_t kMouseInterrupt = 0x33;

}  // namespace

void outByte(uint16_t port, uint8_t value) {
    // Writes to channel 0 must come in pairs, low byte then high: notePitWrite flips its state on
    // each one, so an odd write would make it swap the halves of later divisors.
    if (port == kPitChannel0Port) dos::notePitWrite(value);
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

uint8_t inByte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void disableInterrupts() { asm volatile("cli" : : : "memory"); }
// Sets the flag whatever it was before, so disable/enable pairs do not nest: the inner enable ends
// the outer section too.
void enableInterrupts() { asm volatile("sti" : : : "memory"); }

uint16_t dosAllocate(uint16_t paragraphs) {
    uint16_t ax;
    uint16_t bx = paragraphs;
    bool failed;
    // Carry reports failure, and AX then holds an error code instead of a segment, hence the 0. BX
    // is in-out because DOS overwrites it with the largest free block when it fails.
    asm volatile("int $0x21" : "=a"(ax), "+b"(bx), "=@ccc"(failed) : "a"(0x4800) : "memory");
    return failed ? 0 : ax;
}

void dosFree(uint16_t segment) {
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax)
                 : "r"(segment)
                 : "cc", "memory");
}

InterruptVector dosGetVector(uint8_t number) {
    uint16_t segment;
    uint16_t offset;
    // The vector comes back in ES:BX, so ES is copied out before the pop restores ours.
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w0\n\tpopw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(static_cast<uint16_t>(0x3500 | number))
                 : "memory");
    return {offset, segment};
}

void dosSetVector(uint8_t number, InterruptVector vector) {
    // Function 25h takes the vector in DS:DX. DS is ours again before any of the program's data is
    // touched.
    asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(vector.offset), "r"(vector.segment)
                 : "memory");
}

// Installs nothing: the caller puts the returned vector in place.
InterruptVector bindInterruptHandler(InterruptHandler handler) {
    dosBoundHandler = handler;
    return dos::entryVector(&dosInterruptEntry);
}

void biosSetVideoMode(uint8_t mode) {
    // Some video BIOSes change the upper halves of 32-bit registers.
    asm volatile("pushal\n\tint $0x10\n\tpopal" : : "a"(static_cast<uint16_t>(mode)) : "memory");
}

void mouseHideCursor() {
    // Without a driver the vector is 0000:0000 or points at a bare iret.
    const InterruptVector vector = dosGetVector(kMouseInterrupt);
    if (vector.segment == 0 && vector.offset == 0) return;
    if (farRead(vector.segment, vector.offset) == kIretOpcode) return;
    asm volatile("pushal\n\tint $0x33\n\tpopal" : : "a"(0x0002) : "memory");
}

// Counts changes of the low byte, so 255 to 0 is a tick too. The first may come at once: a count
// of 3 lasts between two and three tick periods. The BIOS count must keep advancing, or this never
// returns.
void awaitBiosTicks(uint8_t count) {
    uint8_t seen = farRead(kBiosDataSegment, kBiosTickCountOffset);
    while (count != 0) {
        // Any interrupt ends the halt; the BIOS's count tells the timer's.
        asm volatile("sti\n\thlt" : : : "memory");
        const uint8_t now = farRead(kBiosDataSegment, kBiosTickCountOffset);
        if (now != seen) {
            seen = now;
            --count;
        }
    }
}

void endOfFrame() {
    dos::paceFrame();
#if defined(INTRO_SPEED_BUILD)
    dos::noteFrame();
#endif
}

// fsin takes radians below 2^63 in magnitude and leaves larger ones unchanged.
double sine(double radians) {
    double result;
    asm("fsin" : "=t"(result) : "0"(radians));
    return result;
}

double cosine(double radians) {
    double result;
    asm("fcos" : "=t"(result) : "0"(radians));
    return result;
}

}  // namespace platform
