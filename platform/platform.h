// The services of DOS, the BIOS and PC hardware that the intro calls.
//
// One set of free functions; the back end is chosen at link time: platform/dos
// reaches the real machine, machine/ our model of it. The intro's core
// (shell/, render3d/, effects/, music/) calls the machine only through these
// headers, so they must stay freestanding: <stdint.h> and nothing else.
#pragma once

#include <stdint.h>

namespace platform {

// ---- Port I/O -----------------------------------------------------------
void outByte(uint16_t port, uint8_t value);
uint8_t inByte(uint16_t port);

// ---- Interrupt flag (cli / sti) ------------------------------------------
void disableInterrupts();
void enableInterrupts();

// ---- DOS, interrupt 21h --------------------------------------------------
// Function 02h: one character to standard output (drawn by the BIOS in
// graphics modes). When standard output is not the console, the character
// goes to the screen all the same (the BIOS's teletype).
void dosPrintChar(uint8_t code);
// Function 06h with DL = FFh: the waiting character or 0, never waits, no
// Ctrl+C check. An extended key arrives as 0, then its scan code. When
// standard input is not the console, the keyboard is read all the same.
uint8_t dosPollChar();
// Whether dosPollChar has a character to give, which its 0 cannot tell (an
// extended key's first half is 0 too). Never waits, reads nothing, no Ctrl+C
// check.
bool dosCharWaiting();
// Function 48h: a block of `paragraphs` 16-byte paragraphs; its segment, or 0
// when DOS cannot supply it.
uint16_t dosAllocate(uint16_t paragraphs);
// Function 49h. The result is not examined.
void dosFree(uint16_t segment);

// An interrupt vector as DOS keeps it.
struct InterruptVector {
    uint16_t offset;
    uint16_t segment;
};
inline bool operator==(InterruptVector a, InterruptVector b) {
    return a.offset == b.offset && a.segment == b.segment;
}
// Functions 35h / 25h.
InterruptVector dosGetVector(uint8_t number);
void dosSetVector(uint8_t number, InterruptVector vector);

// The vector that enters `handler` as an interrupt service routine: the
// back end saves the registers, gives the handler its own segment and stack,
// calls it and returns with iret. The handler sends its own end-of-interrupt.
// Only one handler can be bound at a time.
using InterruptHandler = void (*)();
InterruptVector bindInterruptHandler(InterruptHandler handler);

// ---- Video BIOS, interrupt 10h function 00h -----------------------------
void biosSetVideoMode(uint8_t mode);

// ---- Mouse driver, interrupt 33h function 0002h -------------------------
// Harmless without a driver: the back end checks for one first.
void mouseHideCursor();

// ---- Timer ----------------------------------------------------------------
// Waits, with interrupts enabled, until `count` interrupts of the timer have
// passed with the system's handler in force (the BIOS's, 18.2 a second): the
// first may come at once. The BIOS's time-of-day count tells them apart from
// other interrupts.
void awaitBiosTicks(uint8_t count);

// ---- Frame boundary -----------------------------------------------------
// Called once at the end of every blur pass: the DOS build paces its frames
// there (at most one per VGA refresh); the host model counts it, and the
// host's show runner presents the frame and moves time on once the core's
// frame step has returned.
void endOfFrame();

}  // namespace platform
