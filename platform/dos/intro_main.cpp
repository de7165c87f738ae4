// The intro's entry on DOS, around the show: its command line, Ctrl+Break
// and Ctrl+C held for the program's life, the keys left at the end, and a
// line when the show ran too slowly to be seen as meant.
#include <stdint.h>

#include "platform/dos/console.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/frame_pacing.h"
#include "platform/dos/interrupt_entries.h"
#include "platform/dos/speed_counters.h"
#include "platform/far_memory.h"
#include "platform/platform.h"

#ifndef INTRO_DOS_NAME
#define INTRO_DOS_NAME "FLAME"
#endif

int introMain();
bool checkShowContentBeforeStart();

namespace {

constexpr uint8_t kBreakVector = 0x1B;
constexpr uint8_t kControlCVector = 0x23;
constexpr uint16_t kCommandTailOffset = 0x80;  // in the PSP: a length, then the text
constexpr uint8_t kCommandTailBytes = 127;
constexpr int kStandardOutput = 1;

constexpr char kUsage[] = INTRO_DOS_NAME
    ": the flame intro. A VGA show with FM music on an AdLib (optional).\r\n"
    "\r\n"
    "  " INTRO_DOS_NAME
    " [/U]\r\n"
    "\r\n"
    "  /U   unpaced: as many frames as the machine can draw, as intros of its\r\n"
    "       day ran; without it at most one per VGA refresh (70 a second)\r\n"
    "  /?   this text\r\n"
    "\r\n"
    "Escape: the camera flies through the cube, then the show ends; a second\r\n"
    "Escape ends the fly-away at once. Ctrl+Break is Escape too.\r\n"
    "More in README.TXT; in DOSBox: dosbox -conf DOSBOX.CNF " INTRO_DOS_NAME ".COM\r\n";

struct Arguments {
    bool help;
    bool unpaced;
    // The first argument that is neither /U nor /?, as typed.
    const char* unknown;
    uint8_t unknownLength;
};

uint16_t dataSegment() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

void write(const char* text, uint16_t length) { platform::dos::writeFile(kStandardOutput, text, length); }

void write(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0) ++length;
    write(text, length);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Arguments parseArguments(char (&tail)[kCommandTailBytes]) {
    uint8_t length = platform::farRead(dataSegment(), kCommandTailOffset);
    if (length > kCommandTailBytes) length = kCommandTailBytes;
    platform::farReadRow(dataSegment(), kCommandTailOffset + 1, reinterpret_cast<uint8_t*>(tail), length);
    Arguments arguments{};
    for (uint8_t i = 0; i < length;) {
        if (isBlank(tail[i])) {
            ++i;
            continue;
        }
        const uint8_t start = i;
        while (i < length && !isBlank(tail[i])) ++i;
        // Either case; '?' | 20h is '?'.
        const char option = i - start == 2 && tail[start] == '/' ? static_cast<char>(tail[start + 1] | 0x20) : 0;
        if (option == '?') {
            arguments.help = true;
        } else if (option == 'u') {
            arguments.unpaced = true;
        } else if (!arguments.unknown) {
            arguments.unknown = &tail[start];
            arguments.unknownLength = static_cast<uint8_t>(i - start);
        }
    }
    return arguments;
}

// "8.7" for 87.
void writeTenths(uint32_t tenths) {
    char digits[12];
    uint8_t n = sizeof digits;
    digits[--n] = static_cast<char>('0' + tenths % 10);
    digits[--n] = '.';
    uint32_t whole = tenths / 10;
    do {
        digits[--n] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    write(&digits[n], static_cast<uint16_t>(sizeof digits - n));
}

int runShow() {
    using platform::dos::entryVector;
    // Neither may end the program with the screen and the timer taken: DOS
    // keeps Ctrl+C for its next check (the font capture prints through it),
    // and the BIOS's Ctrl+Break would reach DOS's own handler.
    const platform::InterruptVector savedBreak = platform::dosGetVector(kBreakVector);
    const platform::InterruptVector savedControlC = platform::dosGetVector(kControlCVector);
    platform::dosSetVector(kBreakVector, entryVector(&dosBreakEntry));
    platform::dosSetVector(kControlCVector, entryVector(&dosControlCEntry));
    const int status = introMain();
    platform::dosSetVector(kBreakVector, savedBreak);
    platform::dosSetVector(kControlCVector, savedControlC);
    return status;
}

}  // namespace

int dosMain() {
#if defined(INTRO_SPEED_BUILD)
    platform::dos::markUnusedStack();
#endif
    // A tool writes remixes into copies of this program: a damaged one
    // refuses before the command line, the screen or a vector is touched.
    if (!checkShowContentBeforeStart()) return 1;
    char tail[kCommandTailBytes];
    const Arguments arguments = parseArguments(tail);
    if (arguments.unknown) {
        write("Unknown argument: ");
        write(arguments.unknown, arguments.unknownLength);
        write("\r\n\r\n");
        write(kUsage, sizeof kUsage - 1);
        return 1;
    }
    if (arguments.help) {
        write(kUsage, sizeof kUsage - 1);
        return 0;
    }
    platform::dos::setUnpaced(arguments.unpaced);
    platform::dos::startClock();
    const int status = runShow();
    platform::dos::stopClock();
    if (status != 0) return status;
    // It read every key up to the Escape; whatever came after is no command
    // for the prompt.
    platform::dos::discardWaitingKeys();
    if (const uint32_t tenths = platform::dos::slowShowTenthsPerSecond()) {
        write("Ran at ");
        writeTenths(tenths);
        write(" frames a second, not 70. DOSBox: cycles=fixed 25000 (DOSBOX.CNF).\r\n");
    }
#if defined(INTRO_SPEED_BUILD)
    platform::dos::noteStackUse();
    if (!platform::dos::writeSpeedReport()) return 2;
#endif
    return 0;
}
