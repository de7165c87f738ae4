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
};

SpeedCounters counters;

}  // namespace

#if defined(INTRO_FRAME_CHECK_BUILD)
namespace {

// FRAMEnnn.BIN: the screen now. A failed write shows as a missing file.
void dumpScreen(uint32_t frame) {
    char name[] = "FRAME000.BIN";
    name[5] = static_cast<char>('0' + frame / 100 % 10);
    name[6] = static_cast<char>('0' + frame / 10 % 10);
    name[7] = static_cast<char>('0' + frame % 10);
    const int handle = createFile(name);
    if (handle < 0) return;
    constexpr uint16_t kChunk = 16000;
    bool whole = true;
    for (uint16_t offset = 0; offset < 64000; offset = static_cast<uint16_t>(offset + kChunk)) {
        whole = whole && writeFarFile(handle, kVgaSegment, offset, kChunk) == kChunk;
    }
    if (!closeFile(handle) || !whole) deleteFile(name);
}

}  // namespace
#endif

void noteFrame() {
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
    return saveFile("SPEED.TXT", "SPEED.TMP", report.data(), report.size());
}

}  // namespace platform::dos
