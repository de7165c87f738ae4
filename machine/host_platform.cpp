// The platform services on the host: every call goes to the current PC model.
#include "platform/platform.h"

#include "machine/pc_machine.h"

namespace platform {

using machine::PcMachine;

// The current machine is looked up afresh on each call and used without a null check, so one must
// be current before the first service is called.
void outByte(uint16_t port, uint8_t value) { PcMachine::current()->outByte(port, value); }
uint8_t inByte(uint16_t port) { return PcMachine::current()->inByte(port); }
void disableInterrupts() { PcMachine::current()->disableInterrupts(); }
void enableInterrupts() { PcMachine::current()->enableInterrupts(); }
void dosPrintChar(uint8_t code) { PcMachine::current()->dosPrintChar(code); }
uint8_t dosPollChar() { return PcMachine::current()->dosPollChar(); }
bool dosCharWaiting() { return PcMachine::current()->charWaiting(); }
// Sizes count DOS paragraphs of 16 bytes: 4096 asks for 64 KiB, and 65535 is the most one call can
// express.
uint16_t dosAllocate(uint16_t paragraphs) { return PcMachine::current()->dosAllocate(paragraphs); }
void dosFree(uint16_t segment) { PcMachine::current()->dosFree(segment); }
InterruptVector dosGetVector(uint8_t number) { return PcMachine::current()->vector(number); }
void dosSetVector(uint8_t number, InterruptVector vector) { PcMachine::current()->setVector(number, vector); }
// Turns a handler into the InterruptVector that dosSetVector takes, so bind first, then install
// the result.
InterruptVector bindInterruptHandler(InterruptHandler handler) { return PcMachine::current()->bindHandler(handler); }
void biosSetVideoMode(uint8_t mode) { PcMachine::current()->biosSetVideoMode(mode); }
void mouseHideCursor() { PcMachine::current()->mouseHideCursor(); }
// The model counts this wait in timer interrupts, at most 255 a call.
void awaitBiosTicks(uint8_t count) { PcMachine::current()->awaitTimerInterrupts(count); }
void endOfFrame() { PcMachine::current()->endOfFrame(); }

}  // namespace platform
