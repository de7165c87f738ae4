// What the intro needs of a DOS machine besides a 386 with an x87, for the
// checks crt0.S makes before anything is touched: a VGA, and a free block of
// INTRO_DOS_FAR_BYTES for the WorkBuffer beside the program's own. The build
// states that figure (platform/dos/CMakeLists.txt): the back end knows
// nothing of the core above it.
#include "platform/pc_hardware.h"

namespace {

static_assert(INTRO_DOS_FAR_BYTES % kParagraphBytes == 0, "far memory is allocated in whole paragraphs");

// Absolute symbols for intro.ld; the function itself is never called.
[[gnu::used]] void declareNeeds() {
    asm(".globl __far_paragraphs\n\t.set __far_paragraphs, %c0\n\t"
        ".globl __needs_vga\n\t.set __needs_vga, 1"
        :
        : "i"(INTRO_DOS_FAR_BYTES / kParagraphBytes));
}

}  // namespace
