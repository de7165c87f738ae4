// The flame blur's pass on the 386 (platform/fast_blur.h): in place on the
// buffer, through segment-override operands.
#include "platform/fast_blur.h"

#include "platform/far_memory.h"
#include "platform/pc_hardware.h"

namespace {

// The buffer's rows: the screen's, and two zero rows below the picture.
constexpr uint16_t kRowBytes = kScreenWidth;
constexpr uint16_t kPictureRows = kScreenHeight;
constexpr uint16_t kWorkRows = kScreenHeight + 2;

// In place on the buffer like the host's pass: FS holds the buffer,
// GS the screen for the whole pass (the interrupt entry saves and restores
// both), and every operand comes straight from FS, so no row is copied.
//
// When no cell of the three rows is above 63 the four halvings fold in two:
// floor((floor(x / 2) + a) / 2) = floor((x + 2a) / 4) for whole numbers, so
// the output is ((((L + R + 2A) >> 2) + B + 2S) >> 2), and no byte sum on the
// way exceeds 252: no lane carries into the next, and a mask of the six low
// bits after each shift drops what the next lane shifted in. The picture's
// indices never pass 49, so this is every row of the show.
constexpr uint32_t kLow6 = 0x3F3F3F3Fu;
constexpr uint32_t kAbove63 = 0xC0C0C0C0u;

void bindPassSegments(uint16_t work) {
    asm volatile("movw %w0, %%fs\n\tmovw %w1, %%gs" : : "r"(work), "r"(platform::kVgaSegment));
}

// The OR of every cell of the row at `offset` of FS.
uint32_t orOfRow(uint32_t offset) {
    uint32_t any = 0;
    uint32_t end = offset + kRowBytes;
    asm volatile(
        "1:\n\t"
        "orl %%fs:0(%1), %0\n\t"
        "orl %%fs:4(%1), %0\n\t"
        "orl %%fs:8(%1), %0\n\t"
        "orl %%fs:12(%1), %0\n\t"
        "orl %%fs:16(%1), %0\n\t"
        "addl $20, %1\n\t"
        "cmpl %2, %1\n\t"
        "jne 1b"
        : "+r"(any), "+r"(offset)
        : "r"(end)
        : "cc");
    return any;
}

// Output row y for a source row at `source` (row y + 1) whose three rows are
// below 64: written over row y and to the screen at the same offset. Returns
// the OR of the row at `source + scanDelta`, read on the way for the next
// row's test. Thirteen instructions for four cells, and one for the test.
// clang-format off
#define INTRO_BLUR_LANE(k)                                                   \
    "movl %%fs:" #k "-1(%1), %%eax\n\t"                                   \
    "addl %%fs:" #k "+1(%1), %%eax\n\t"                                   \
    "addl %%fs:" #k "-320(%1), %%eax\n\t"                                 \
    "addl %%fs:" #k "-320(%1), %%eax\n\t"                                 \
    "shrl $2, %%eax\n\t"                                                  \
    "andl %4, %%eax\n\t"                                                  \
    "addl %%fs:" #k "+320(%1), %%eax\n\t"                                 \
    "addl %%fs:" #k "(%1), %%eax\n\t"                                     \
    "addl %%fs:" #k "(%1), %%eax\n\t"                                     \
    "shrl $2, %%eax\n\t"                                                  \
    "andl %4, %%eax\n\t"                                                  \
    "movl %%eax, %%fs:" #k "-320(%1)\n\t"                                 \
    "movl %%eax, %%gs:" #k "-320(%1)\n\t"                                 \
    "orl %%fs:" #k "(%1,%3), %0\n\t"
uint32_t blurRowBelow64(uint32_t source, uint32_t scanDelta) {
    static_assert(kRowBytes == 320, "the lanes' displacements say 320");
    uint32_t seen = 0;
    uint32_t end = source + kRowBytes;
    asm volatile(
        "1:\n\t"
        INTRO_BLUR_LANE(0) INTRO_BLUR_LANE(4) INTRO_BLUR_LANE(8) INTRO_BLUR_LANE(12) INTRO_BLUR_LANE(16)
        "addl $20, %1\n\t"
        "cmpl %2, %1\n\t"
        "jne 1b"
        : "+r"(seen), "+r"(source)
        : "r"(end), "r"(scanDelta), "i"(kLow6)
        : "eax", "cc", "memory");
    return seen;
}
#undef INTRO_BLUR_LANE
// clang-format on

}  // namespace

void platform::fastBlurPass(uint16_t work, BlurRow plainRow) {
    bindPassSegments(work);
    // high[k]: row y + k has a cell above 63. Row y + 3 is read while row y
    // is blurred; rows 200 and 201 are the zero rows below the picture.
    bool high[3] = {(orOfRow(0) & kAbove63) != 0, (orOfRow(kRowBytes) & kAbove63) != 0,
                    (orOfRow(2 * kRowBytes) & kAbove63) != 0};
    for (uint16_t y = 0; y < kPictureRows; ++y) {
        const uint16_t scanRow = y + 3 < kWorkRows ? static_cast<uint16_t>(y + 3)
                                                   : static_cast<uint16_t>(kWorkRows - 1);
        bool nextHigh;
        if (high[0] || high[1] || high[2]) {
            // Any byte values: the plain row (rows of the show never come
            // here); it takes FS for itself.
            plainRow(work, y);
            bindPassSegments(work);
            nextHigh = (orOfRow(uint32_t(scanRow) * kRowBytes) & kAbove63) != 0;
        } else {
            const uint32_t source = uint32_t(y + 1) * kRowBytes;
            nextHigh = (blurRowBelow64(source, uint32_t(scanRow) * kRowBytes - source) & kAbove63) != 0;
        }
        high[0] = high[1];
        high[1] = high[2];
        high[2] = nextHigh;
    }
}
