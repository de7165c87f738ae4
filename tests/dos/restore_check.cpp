// Run before and after the intro in the same DOS session:
//   RESTORE SAVE   records the timer vector (VEC08.DAT);
//   RESTORE CHECK  checks that text mode 03h is back, that vector 08h is the
//                  recorded one, that the BIOS clock ticks again and that the
//                  PIT runs at about 18.2 Hz (divisor FFFFh, not the intro's
//                  5D37h), and writes RESTORE.TXT.
#include <stdint.h>

#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "tests/dos/dos_machine.h"

namespace {

int saveVector() {
    const platform::InterruptVector vector = platform::dosGetVector(0x08);
    return platform::dos::saveFile("VEC08.DAT", "VEC08.TMP", &vector, sizeof vector) ? 0 : 1;
}

bool loadVector(platform::InterruptVector& vector) {
    uint16_t ax;
    bool failed;
    asm volatile("int $0x21" : "=a"(ax), "=@ccc"(failed) : "a"(0x3D00), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>("VEC08.DAT"))) : "memory");
    if (failed) return false;
    const uint16_t handle = ax;
    uint16_t count;
    asm volatile("int $0x21" : "=a"(count), "=@ccc"(failed) : "a"(0x3F00), "b"(handle), "c"(sizeof vector), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&vector))) : "memory");
    platform::dos::closeFile(handle);
    return !failed && count == sizeof vector;
}

int checkRestored() {
    CheckReport report;
    platform::InterruptVector saved{};
    const bool haveSaved = loadVector(saved);
    report.check("vector saved before the intro (VEC08.DAT)", haveSaved);
    const platform::InterruptVector now = platform::dosGetVector(0x08);
    report.text.text("  vector 08h now ").hex(now.segment, 4).text(":").hex(now.offset, 4)
        .text(", before ").hex(saved.segment, 4).text(":").hex(saved.offset, 4).line();
    report.check("vector 08h given back", haveSaved && now == saved);
    const uint8_t mode = dos_test::biosVideoMode();
    report.text.text("  video mode ").hex(mode, 2).line();
    report.check("text mode 03h restored", mode == 0x03);
    const uint32_t start = dos_test::biosTicks();
    dos_test::awaitInterrupts(10);
    const uint32_t ticks = dos_test::biosTicks() - start;
    const uint16_t reload = dos_test::pitReloadSeen(dos_test::biosTicks);
    report.text.text("  BIOS ticks over 10 halts: ").number(static_cast<int32_t>(ticks))
        .text(", PIT reload seen ").hex(reload, 4).line();
    report.check("the BIOS timer handler runs again", ticks == 10);
    report.check("timer rate given back: divisor FFFFh or 65536 (18.2 per second)", reload >= 0xFF00);
    return report.finish("RESTORE.TXT", "RESTORE.TMP");
}

}  // namespace

int introMain() {
    if (dos_test::commandTailHas("SAVE")) return saveVector();
    if (dos_test::commandTailHas("CHECK")) return checkRestored();
    static const char usage[] = "usage: RESTORE SAVE | RESTORE CHECK\r\n$";
    asm volatile("int $0x21" : : "a"(0x0900), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(usage))) : "memory");
    return 2;
}
