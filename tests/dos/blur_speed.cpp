// Machine time of the flame blur alone in DOSBox, for measure_speed.sh: 100
// passes of flameBlurPass and 20 of flameBlurReference over a buffer of
// indices up to 49, timed in BIOS ticks (18.2 per second of machine time).
// Writes BLUR.TXT. A measurement, not a test.
#include <stdint.h>

#include "effects/flame_blur.h"
#include "platform/far_memory.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "tests/dos/dos_machine.h"

namespace {

uint32_t ticksFor(void (*pass)(WorkBuffer), WorkBuffer buffer, int passes) {
    const uint32_t start = dos_test::biosTicks();
    while (dos_test::biosTicks() == start) {
    }
    const uint32_t from = dos_test::biosTicks();
    for (int i = 0; i < passes; ++i) {
        // Keep the picture lit, as the show does.
        for (uint16_t x = 0; x < kWorkWidth; x += 3) platform::farWrite(buffer.segment, 199 * kWorkWidth + x, 49);
        pass(buffer);
    }
    return dos_test::biosTicks() - from;
}

}  // namespace

int introMain() {
    const uint16_t segment = platform::dosAllocate(kWorkBufferBytes / 16);
    if (segment == 0) return 1;
    const WorkBuffer buffer{segment};
    for (uint32_t o = 0; o < kWorkBufferBytes; ++o) {
        platform::farWrite(segment, static_cast<uint16_t>(o),
                           o < 200u * kWorkWidth ? static_cast<uint8_t>(o % 50) : 0);
    }
    platform::biosSetVideoMode(0x13);
    const uint32_t fast = ticksFor(flameBlurPass, buffer, 200);
    const uint32_t reference = ticksFor(flameBlurReference, buffer, 20);
    platform::biosSetVideoMode(0x03);
    platform::dosFree(segment);
    platform::dos::ReportText text;
    text.text("pass_passes 200 pass_ticks ").number(static_cast<int32_t>(fast)).line();
    text.text("reference_passes 20 reference_ticks ").number(static_cast<int32_t>(reference)).line();
    return platform::dos::saveFile("BLUR.TXT", "BLUR.TMP", text.data(), text.size()) ? 0 : 1;
}
