#include "platform/dos/speed_counters.h"

#include "platform/dos/dos_files.h"
#include "platform/platform.h"

#ifndef INTRO_SPEED_SECONDS
#define INTRO_SPEED_SECONDS 10
#endif

extern "C" {
extern platform::InterruptHandler dosBoundHandler;
void dosSpeedInterrupt();
}

namespace platform::dos {

namespace {

constexpr uint32_t kSpeedRunPitClocks = INTRO_SPEED_SECONDS * kPitClocksPerSecond;

struct SpeedCounters {
    volatile uint32_t pitClocks;
    volatile uint32_t interrupts;
    uint32_t frames;
    uint32_t escapeFrames;
    uint32_t escapePitClocks;
    bool escapeSent;
    bool highByteNext;
    uint8_t divisorLow;
    uint16_t divisor;  // 0 stands for 65536, the BIOS's rate
};

SpeedCounters counters;

}  // namespace

void notePitWrite(uint8_t value) {
    if (!counters.highByteNext) {
        counters.divisorLow = value;
    } else {
        counters.divisor = static_cast<uint16_t>(counters.divisorLow | (value << 8));
    }
    counters.highByteNext = !counters.highByteNext;
}

void noteFrame() { ++counters.frames; }

bool speedRunOver() {
    if (counters.pitClocks < kSpeedRunPitClocks) return false;
    if (!counters.escapeSent) {
        counters.escapeSent = true;
        counters.escapeFrames = counters.frames;
        counters.escapePitClocks = counters.pitClocks;
    }
    return true;
}

bool writeSpeedReport() {
    ReportText report;
    report.text("frames ").number(static_cast<int32_t>(counters.frames)).line();
    report.text("pit_clocks ").number(static_cast<int32_t>(counters.pitClocks)).line();
    report.text("interrupts ").number(static_cast<int32_t>(counters.interrupts)).line();
    report.text("escape_frames ").number(static_cast<int32_t>(counters.escapeFrames)).line();
    report.text("escape_pit_clocks ").number(static_cast<int32_t>(counters.escapePitClocks)).line();
    return saveFile("SPEED.TXT", "SPEED.TMP", report.data(), report.size());
}

}  // namespace platform::dos

using platform::dos::counters;

// Called by the interrupt entry in place of the bound handler.
extern "C" void dosSpeedInterrupt() {
    counters.pitClocks = counters.pitClocks + (counters.divisor == 0 ? 65536u : counters.divisor);
    counters.interrupts = counters.interrupts + 1;
    dosBoundHandler();
}
