// A back end's own form of the flame blur's pass, where it has one. The DOS
// back end blurs the buffer in place through segment-override operands
// (platform/dos/fast_blur.cpp), several times faster on a 386 than the
// effect's portable lanes; elsewhere the effect's own pass runs.
#pragma once

#include <stdint.h>

#if defined(PLATFORM_DOS)
#define PLATFORM_FAST_BLUR 1

namespace platform {

// Output row y of the pass the plain way, cell by cell: written over row y
// of the buffer at `segment` and to VGA memory at the same offset.
using BlurRow = void (*)(uint16_t segment, uint16_t y);

// The pass over the buffer at `segment`: kScreenHeight + 2 rows of
// kScreenWidth cells, the last two zero. Output row y (of kScreenHeight) is
// blurred from rows y, y + 1 and y + 2 as the pass found them, and written
// over row y and to VGA memory at the same offset. A row whose three rows
// hold a cell above 63 goes to `plainRow` (rows of the show never do).
void fastBlurPass(uint16_t segment, BlurRow plainRow);

}  // namespace platform
#endif
