// Run before and after the intro in the same DOS session:
//   RESTORE SAVE   records the interrupt vector table and how far DOS's time
//                  of day is from the real-time clock (STATE.DAT);
//   RESTORE CHECK  checks that text mode 03h is back, that every vector is
//                  the recorded one, that the BIOS clock ticks again, that the
//                  PIT runs at about 18.2 Hz (divisor 65536, not the intro's
//                  5D37h) and that no key waits for the prompt; writes
//                  RESTORE.TXT.
//   RESTORE CHECK CLOCK  also that DOS's time is as far from the real-time
//                  clock as before, within a second or half the time since
//                  RESTORE SAVE, whichever is more: the time a show took is
//                  counted (a clock that stood still during the show is
//                  nearly the whole time behind). DOSBox's real-time clock is
//                  the host's, while its own time falls behind the host's
//                  under load (by 15 to 20 % in a session on an oversubscribed
//                  host), so this is asked only where a show ran, and not to
//                  the tick.
#include <stdint.h>

#include "platform/far_memory.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "tests/dos/dos_machine.h"

namespace {

constexpr int32_t kCentisecondsPerDay = 24 * 3600 * 100;

struct SavedState {
    platform::InterruptVector vectors[256];
    int32_t dosAheadOfRtc;  // hundredths of a second
    int32_t rtcSeconds;     // since midnight
};

SavedState saved;
SavedState now;

uint8_t fromBcd(uint8_t value) { return static_cast<uint8_t>((value >> 4) * 10 + (value & 15)); }

// BIOS function 1Ah/02h: the real-time clock's time in whole seconds, or -1
// while it cannot be read. One read may be torn (the minute taken before
// the second turned over, the second after).
int32_t rtcReadOnce() {
    uint16_t cx;
    uint16_t dx;
    bool failed;
    asm volatile("int $0x1a" : "=c"(cx), "=d"(dx), "=@ccc"(failed) : "a"(0x0200) : "memory");
    if (failed) return -1;
    return (fromBcd(static_cast<uint8_t>(cx >> 8)) * 60 + fromBcd(static_cast<uint8_t>(cx))) * 60 +
           fromBcd(static_cast<uint8_t>(dx >> 8));
}

// Two reads that agree.
int32_t rtcSeconds() {
    int32_t previous = rtcReadOnce();
    for (;;) {
        const int32_t current = rtcReadOnce();
        if (current == previous) return current;
        previous = current;
    }
}

// DOS function 2Ch: the time of day in hundredths of a second.
int32_t dosCentiseconds() {
    uint16_t cx;
    uint16_t dx;
    asm volatile("int $0x21" : "=c"(cx), "=d"(dx) : "a"(0x2C00) : "memory");
    return ((static_cast<int32_t>(cx >> 8) * 60 + (cx & 0xFF)) * 60 + (dx >> 8)) * 100 + (dx & 0xFF);
}

// DOS's time less the real-time clock's, read just as the clock's second
// turns (so to a BIOS tick, not to a second); INT32_MIN if it never turns.
int32_t dosAheadOfRtc() {
    const int32_t first = rtcSeconds();
    const uint32_t start = dos_test::biosTicks();
    int32_t second = first;
    while (second == first) {
        if (dos_test::biosTicks() - start > 60) return INT32_MIN;  // over 3 s
        second = rtcSeconds();
    }
    int32_t ahead = dosCentiseconds() - second * 100;
    if (ahead > kCentisecondsPerDay / 2) ahead -= kCentisecondsPerDay;
    if (ahead < -kCentisecondsPerDay / 2) ahead += kCentisecondsPerDay;
    return ahead;
}

void record(SavedState& state) {
    for (int v = 0; v < 256; ++v) state.vectors[v] = platform::dosGetVector(static_cast<uint8_t>(v));
    state.dosAheadOfRtc = dosAheadOfRtc();
    state.rtcSeconds = rtcSeconds();
}

int saveState() {
    record(saved);
    return platform::dos::saveFile("STATE.DAT", "STATE.TMP", &saved, sizeof saved) ? 0 : 1;
}

bool loadState() {
    uint16_t ax;
    bool failed;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(failed)
                 : "a"(0x3D00), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>("STATE.DAT")))
                 : "memory");
    if (failed) return false;
    const uint16_t handle = ax;
    uint16_t count;
    asm volatile("int $0x21"
                 : "=a"(count), "=@ccc"(failed)
                 : "a"(0x3F00), "b"(handle), "c"(sizeof saved),
                   "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&saved)))
                 : "memory");
    platform::dos::closeFile(handle);
    return !failed && count == sizeof saved;
}

bool keyWaiting() {
    uint16_t ax = 0x0100;
    bool nothing;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(nothing) : : "memory");
    return !nothing;
}

int checkRestored() {
    CheckReport report;
    const bool haveSaved = loadState();
    report.check("state saved before the intro (STATE.DAT)", haveSaved);
    // First, before the halts below let more time pass.
    const bool keyLeft = keyWaiting();
    record(now);
    int changed = 0;
    for (int v = 0; v < 256; ++v) {
        if (now.vectors[v] == saved.vectors[v]) continue;
        if (++changed > 8) continue;  // the first few say enough
        report.text.text("  vector ")
            .hex(static_cast<uint32_t>(v), 2)
            .text(" now ")
            .hex(now.vectors[v].segment, 4)
            .text(":")
            .hex(now.vectors[v].offset, 4)
            .text(", before ")
            .hex(saved.vectors[v].segment, 4)
            .text(":")
            .hex(saved.vectors[v].offset, 4)
            .line();
    }
    report.check("every interrupt vector as before", haveSaved && changed == 0);
    const uint8_t mode = dos_test::biosVideoMode();
    report.text.text("  video mode ").hex(mode, 2).line();
    report.check("text mode 03h restored", mode == 0x03);
    const uint32_t start = dos_test::biosTicks();
    dos_test::awaitInterrupts(10);
    const uint32_t ticks = dos_test::biosTicks() - start;
    const uint16_t reload = dos_test::pitReloadSeen(dos_test::biosTicks);
    report.text.text("  BIOS ticks over 10 halts: ")
        .number(static_cast<int32_t>(ticks))
        .text(", PIT reload seen ")
        .hex(reload, 4)
        .line();
    report.check("the BIOS timer handler runs again", ticks == 10);
    report.check("timer rate given back: a reload near 65536 (18.2 per second)", reload >= 0xFF00);
    const int32_t drift = now.dosAheadOfRtc - saved.dosAheadOfRtc;
    report.text.text("  DOS time ahead of the real-time clock, in 1/100 s: before ")
        .number(saved.dosAheadOfRtc)
        .text(", now ")
        .number(now.dosAheadOfRtc)
        .line();
    if (dos_test::commandTailHas("CLOCK")) {
        int32_t elapsed = now.rtcSeconds - saved.rtcSeconds;
        if (elapsed < 0) elapsed += kCentisecondsPerDay / 100;
        const int32_t allowed = elapsed * 100 / 2 > 100 ? elapsed * 100 / 2 : 100;
        report.text.text("  seconds since the state was saved: ")
            .number(elapsed)
            .text("; drift allowed, in 1/100 s: ")
            .number(allowed)
            .line();
        report.check(
            "DOS time kept: as far from the real-time clock as before, within a second or half the time since",
            haveSaved && saved.dosAheadOfRtc != INT32_MIN && now.dosAheadOfRtc != INT32_MIN && drift >= -allowed &&
                drift <= allowed);
    }
    report.check("no key left waiting for the prompt", !keyLeft);
    return report.finish("RESTORE.TXT", "RESTORE.TMP");
}

}  // namespace

int introMain() {
    if (dos_test::commandTailHas("SAVE")) return saveState();
    if (dos_test::commandTailHas("CHECK")) return checkRestored();
    static const char usage[] = "usage: RESTORE SAVE | RESTORE CHECK\r\n$";
    asm volatile("int $0x21"
                 :
                 : "a"(0x0900), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(usage)))
                 : "memory");
    return 2;
}
