#include "platform/dos/speed_counters.h"

#include "platform/dos/dos_files.h"
#include "platform/dos/frame_pacing.h"
#include "platform/far_memory.h"
#include "platform/platform.h"

#ifndef INTRO_SPEED_SECONDS
#define INTRO_SPEED_SECONDS 10
#endif

namespace platform::dos {

namespace {

constexpr uint32_t kSpeedRunPitClocks = INTRO_SPEED_SECONDS * kPitClockHz;

struct SpeedCounters {
    uint32_t frames;
    uint32_t escapeFrames;
    uint32_t escapePitClocks;
    bool escapeSent;
    uint16_t stackBytes;
};

// Zero at start, which already means the BIOS's rate and a low byte expected next.
SpeedCounters counters;

// intro.ld's stack: __stack_size bytes below __stack_top.
extern "C" uint8_t __stack_bottom[];
extern "C" uint8_t __stack_top[];

constexpr uint8_t kStackMark = 0xA5;
// Below the marking function's own frame: what it calls must not land on
// bytes it has yet to write.
constexpr uint16_t kStackMarkGap = 64;

// From the top of the stack down to the deepest byte written since the mark.
uint16_t deepestStackUse() {
    const uint8_t* p = __stack_bottom;
    while (p < __stack_top && *p == kStackMark) ++p;
    return static_cast<uint16_t>(__stack_top - p);
}

}  // namespace

void markUnusedStack() {
    // Whatever an interrupt leaves below this frame is dead once it returns.
    uint8_t* end = static_cast<uint8_t*>(__builtin_frame_address(0)) - kStackMarkGap;
    for (uint8_t* p = __stack_bottom; p < end; ++p) *p = kStackMark;
}

void noteStackUse() { counters.stackBytes = deepestStackUse(); }

#if defined(INTRO_FRAME_CHECK_BUILD)
namespace {

// FRAMEnnn.BIN: the screen now. A failed write shows as a missing file.
void dumpScreen(uint32_t frame) {
    char name[] = "FRAME000.BIN";
    // Three decimal digits over the zeros: frame 150 gives FRAME150.BIN.
    name[5] = static_cast<char>('0' + frame / 100 % 10);
    name[6] = static_cast<char>('0' + frame / 10 % 10);
    name[7] = static_cast<char>('0' + frame % 10);
    const int handle = createFile(name);
    if (handle < 0) return;
    constexpr uint16_t kChunk = 16000;
    bool whole = true;
    // Four chunks at 0, 16000, 32000 and 48000; the end value 64000 still fits 16 bits. After a
    // failed chunk the rest are skipped.
    for (uint16_t offset = 0; offset < 64000; offset = static_cast<uint16_t>(offset + kChunk)) {
        whole = whole && writeFarFile(handle, kVgaSegment, offset, kChunk) == kChunk;
    }
    if (!closeFile(handle) || !whole) deleteFile(name);
}

}  // namespace
#endif

void noteFrame() {
    // Counted before the comparison, so the first finished frame is number 1.
    ++counters.frames;
#if defined(INTRO_FRAME_CHECK_BUILD)
    for (uint32_t frame : kFrameCheckFrames) {
        if (frame == counters.frames) dumpScreen(frame);
    }
#endif
}

bool speedEscapeDue() {
    if (counters.escapeSent) return false;
#if defined(INTRO_FRAME_CHECK_BUILD)
    return counters.frames >= kFrameCheckEscapeFrame;
#else
    return interruptPitClocks() >= kSpeedRunPitClocks;
#endif
}

void takeSpeedEscape() {
    counters.escapeSent = true;
    counters.escapeFrames = counters.frames;
    counters.escapePitClocks = interruptPitClocks();
}

bool writeSpeedReport() {
    ReportText report;
    report.text("frames ").number(static_cast<int32_t>(counters.frames)).line();
    report.text("pit_clocks ").number(static_cast<int32_t>(interruptPitClocks())).line();
    report.text("interrupts ").number(static_cast<int32_t>(timerInterrupts())).line();
    report.text("escape_frames ").number(static_cast<int32_t>(counters.escapeFrames)).line();
    report.text("escape_pit_clocks ").number(static_cast<int32_t>(counters.escapePitClocks)).line();
    // A byte pushed with the mark's value at the deepest point would hide a
    // few below it.
    report.text("stack_bytes ").number(counters.stackBytes).line();
    report.text("stack_size ").number(static_cast<int32_t>(__stack_top - __stack_bottom)).line();
    return saveFile("SPEED.TXT", "SPEED.TMP", report.data(), report.size());
}

}  // namespace platform::dos
