// What the intro needs of a DOS machine besides a 386 with an x87, for the
// checks crt0.S makes before anything is touched: a VGA, and a free block
// for the WorkBuffer beside the program's own.
#include "canvas/work_buffer.h"
#include "platform/pc_hardware.h"

namespace {

static_assert(kWorkBufferBytes % kParagraphBytes == 0, "the WorkBuffer is allocated in whole paragraphs");

// Absolute symbols for intro.ld; the function itself is never called.
[[gnu::used]] void declareNeeds() {
    asm(".globl __far_paragraphs\n\t.set __far_paragraphs, %c0\n\t"
        ".globl __needs_vga\n\t.set __needs_vga, 1"
        :
        : "i"(kWorkBufferBytes / kParagraphBytes));
}

}  // namespace
