// Console input and output of the DOS build: DOS functions 02h and 06h when
// standard output and input are the console, the video and keyboard BIOS when
// they are redirected.
#include "platform/dos/console.h"

#include "platform/dos/interrupt_entries.h"
#include "platform/dos/speed_counters.h"
#include "platform/platform.h"

namespace platform {

namespace {

// IOCTL 4400h device information: a character device (bit 7) that is the
// console's input (bit 0) or output (bit 1).
constexpr uint16_t kIsDevice = 0x80;
constexpr uint16_t kConsoleInput = 0x01;
constexpr uint16_t kConsoleOutput = 0x02;
constexpr uint16_t kStandardInput = 0;
constexpr uint16_t kStandardOutput = 1;
// The colour the BIOS's teletype draws with in graphics modes; only zero
// against non-zero matters to the font capture.
constexpr uint8_t kTeletypeColour = 15;
constexpr uint8_t kEscape = 27;

struct ConsoleState {
    bool inputRedirected;
    bool outputRedirected;
    // Function 06h gave the 0 of an extended key: DOS's console driver holds
    // its scan code for the next call.
    bool dosHoldsScanCode;
    // Read from the BIOS ourselves: an extended key's scan code, due next.
    bool scanCodeDue;
    uint8_t scanCode;
};

ConsoleState console;

bool handleIsConsole(uint16_t handle, uint16_t consoleBit) {
    uint16_t ax = 0x4400;  // an error code on failure
    uint16_t info;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=d"(info), "=@ccc"(failed) : "b"(handle) : "memory");
    return !failed && (info & (kIsDevice | consoleBit)) == (kIsDevice | consoleBit);
}

// Keyboard BIOS function 01h: whether a key waits (ZF clear), not taken.
bool biosKeyWaiting() {
    uint16_t ax = 0x0100;  // the key comes back in AX
    bool nothing;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(nothing) : : "memory");
    return !nothing;
}

// Function 00h: the next key, ASCII code in the low byte, scan code in the high.
uint16_t biosReadKey() {
    uint16_t key;
    asm volatile("int $0x16" : "=a"(key) : "a"(0x0000) : "memory");
    return key;
}

uint8_t pollKeyboardBios() {
    if (console.scanCodeDue) {
        console.scanCodeDue = false;
        return console.scanCode;
    }
    if (!biosKeyWaiting()) return 0;
    const uint16_t key = biosReadKey();
    const uint8_t code = static_cast<uint8_t>(key);
    if (code == 0) {
        // As DOS gives an extended key: 0 now, its scan code on the next call.
        console.scanCode = static_cast<uint8_t>(key >> 8);
        console.scanCodeDue = true;
    }
    return code;
}

uint8_t pollConsoleDos() {
    uint16_t ax;
    bool nothingWaiting;
    asm volatile("int $0x21" : "=a"(ax), "=@ccz"(nothingWaiting) : "a"(0x0600), "d"(0x00FF) : "memory");
    if (nothingWaiting) return 0;
    const uint8_t code = static_cast<uint8_t>(ax);
    console.dosHoldsScanCode = code == 0 && !console.dosHoldsScanCode;
    return code;
}

}  // namespace

void dosPrintChar(uint8_t code) {
    if (console.outputRedirected) {
        // Function 0Eh; some video BIOSes change the upper halves of 32-bit registers.
        asm volatile("pushal\n\tint $0x10\n\tpopal"
                     :
                     : "a"(static_cast<uint16_t>(0x0E00 | code)), "b"(kTeletypeColour)
                     : "memory");
        return;
    }
    uint16_t ax = 0x0200;  // AL comes back as the character written
    asm volatile("int $0x21" : "+a"(ax) : "d"(static_cast<uint16_t>(code)) : "memory");
}

uint8_t dosPollChar() {
#if defined(INTRO_SPEED_BUILD)
    if (dos::speedEscapeDue()) {  // after a fixed span of machine time
        dos::takeSpeedEscape();
        return kEscape;
    }
#endif
    if (dosBreakPressed) {
        // Ctrl+Break is Escape (the BIOS leaves a 0000h key as well: an
        // extended key with scan code 0, which the poll drops).
        dosBreakPressed = 0;
        return kEscape;
    }
    return console.inputRedirected ? pollKeyboardBios() : pollConsoleDos();
}

bool dosCharWaiting() {
#if defined(INTRO_SPEED_BUILD)
    if (dos::speedEscapeDue()) return true;
#endif
    if (dosBreakPressed) return true;
    // The BIOS, not DOS function 0Bh, which would act on a Ctrl+C.
    if (console.inputRedirected ? console.scanCodeDue : console.dosHoldsScanCode) return true;
    return biosKeyWaiting();
}

namespace dos {

void detectConsoleRedirection() {
    console = {};
    console.inputRedirected = !handleIsConsole(kStandardInput, kConsoleInput);
    console.outputRedirected = !handleIsConsole(kStandardOutput, kConsoleOutput);
}

void discardWaitingKeys() {
    if (!console.inputRedirected && console.dosHoldsScanCode) pollConsoleDos();
    console.scanCodeDue = false;
    while (biosKeyWaiting()) biosReadKey();
}

}  // namespace dos

}  // namespace platform
