// The blur pass of the DOS build against the cell-by-cell definition, in
// DOSBox: the same buffer and the same screen after a pass, for pictures of
// the show's indices and for rows that hold every byte value (the wrapping
// form, the borders between the two forms). Writes BLURCHK.TXT.
#include <stdint.h>

#include "effects/flame_blur.h"
#include "platform/far_memory.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"

namespace {

CheckReport report;
uint32_t seed = 12345;

uint8_t nextRandom() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
}

// Rows 0..199 from `cell`, rows 200 and 201 zero, in both buffers.
template <class Cell>
void fill(uint16_t a, uint16_t b, Cell cell) {
    for (uint16_t o = 0; o < kWorkBufferBytes; ++o) {
        const uint8_t v = o < kPictureRows * kWorkWidth ? cell(static_cast<uint16_t>(o / kWorkWidth)) : 0;
        platform::farWrite(a, o, v);
        platform::farWrite(b, o, v);
    }
}

uint32_t screenSum() {
    uint32_t sum = 0;
    for (uint16_t o = 0; o < kPictureRows * kWorkWidth; ++o) {
        sum = sum * 31u + platform::farRead(platform::kVgaSegment, o);
    }
    return sum;
}

bool sameBuffers(uint16_t a, uint16_t b) {
    for (uint16_t o = 0; o < kWorkBufferBytes; ++o) {
        if (platform::farRead(a, o) != platform::farRead(b, o)) return false;
    }
    return true;
}

template <class Cell>
void compare(const char* what, uint16_t a, uint16_t b, Cell cell) {
    fill(a, b, cell);
    bool same = true;
    for (int pass = 0; pass < 3 && same; ++pass) {
        flameBlurReference(WorkBuffer{a});
        const uint32_t expected = screenSum();
        flameBlurPass(WorkBuffer{b});
        same = sameBuffers(a, b) && screenSum() == expected;
    }
    report.check(what, same);
}

}  // namespace

int introMain() {
    const uint16_t a = platform::dosAllocate(kWorkBufferBytes / 16);
    const uint16_t b = platform::dosAllocate(kWorkBufferBytes / 16);
    if (a == 0 || b == 0) return 1;
    platform::biosSetVideoMode(0x13);
    compare("the show's indices (0 to 49)", a, b, [](uint16_t) { return static_cast<uint8_t>(nextRandom() % 50); });
    compare("every value up to 63", a, b, [](uint16_t) { return static_cast<uint8_t>(nextRandom() & 63); });
    compare("a row above 63 among low rows", a, b,
            [](uint16_t y) { return static_cast<uint8_t>(y == 77 ? 64 + (nextRandom() & 63) : nextRandom() & 63); });
    compare("the first and last picture rows above 63", a, b, [](uint16_t y) {
        return static_cast<uint8_t>(y == 0 || y == 199 ? 200 + (nextRandom() & 55) : nextRandom() % 50);
    });
    compare("every byte value", a, b, [](uint16_t) { return nextRandom(); });
    platform::biosSetVideoMode(0x03);
    platform::dosFree(b);
    platform::dosFree(a);
    return report.finish("BLURCHK.TXT", "BLURCHK.TMP");
}
