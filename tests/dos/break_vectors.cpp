// BREAKVEC PROGRAM.COM: runs the program (DOS's EXEC) with an INT 16h hook
// that looks at the Ctrl+Break and Ctrl+C vectors once its show is running
// (break_vectors_hook.S), and checks that both were the program's own then
// and are as before once it has ended. Writes BREAKVEC.TXT.
#include <stdint.h>

#include "platform/platform.h"
#include "tests/dos/check_report.h"

extern "C" {
void breakVectorsHook();
int execProgram(const char* path, const void* parameterBlock);
extern platform::InterruptVector previousInt16;
extern volatile uint16_t hookPolls;
extern volatile uint16_t seenCallerSegment;
extern volatile platform::InterruptVector seenBreakVector;
extern volatile platform::InterruptVector seenControlCVector;
}

namespace {

struct [[gnu::packed]] FarPointer {
    uint16_t offset;
    uint16_t segment;
};

// EXEC's parameter block: our environment, an empty command tail, two
// empty FCBs.
struct [[gnu::packed]] ExecBlock {
    uint16_t environment;
    FarPointer tail;
    FarPointer fcb1;
    FarPointer fcb2;
};

CheckReport report;
const char kEmptyTail[] = {0, '\r'};
const uint8_t kEmptyFcb[16] = {};

uint16_t ourSegment() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

FarPointer near(const void* p) { return {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)), ourSegment()}; }

// The program's name: the command tail's first word, made ASCIIZ.
bool programName(char (&name)[80]) {
    const char* psp;
    asm("" : "=r"(psp) : "0"(0));
    const int length = static_cast<uint8_t>(psp[0x80]);
    int i = 0;
    while (i < length && psp[0x81 + i] == ' ') ++i;
    int n = 0;
    while (i < length && psp[0x81 + i] != ' ' && psp[0x81 + i] != '\r' && n < 79) name[n++] = psp[0x81 + i++];
    name[n] = 0;
    return n != 0;
}

}  // namespace

int introMain() {
    char name[80];
    if (!programName(name)) {
        report.check("a program to run was named", false);
        return report.finish("BREAKVEC.TXT", "BREAKVEC.TMP");
    }
    const platform::InterruptVector breakBefore = platform::dosGetVector(0x1B);
    const platform::InterruptVector controlCBefore = platform::dosGetVector(0x23);
    previousInt16 = platform::dosGetVector(0x16);
    platform::dosSetVector(0x16,
                           {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&breakVectorsHook)), ourSegment()});
    const ExecBlock block{0, near(kEmptyTail), near(kEmptyFcb), near(kEmptyFcb)};
    const int failed = execProgram(name, &block);
    platform::dosSetVector(0x16, previousInt16);
    uint16_t ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x4D00) : "memory");  // the child's exit code

    report.check("the program ran and exited with status 0", failed == 0 && (ax & 0xFF) == 0);
    const uint16_t program = seenCallerSegment;
    report.text.text("  key polls seen: ")
        .number(hookPolls)
        .text("; the program's segment ")
        .hex(program, 4)
        .text(", INT 1Bh ")
        .hex(seenBreakVector.segment, 4)
        .text(":")
        .hex(seenBreakVector.offset, 4)
        .text(", INT 23h ")
        .hex(seenControlCVector.segment, 4)
        .text(":")
        .hex(seenControlCVector.offset, 4)
        .line();
    report.check("the show polled the keys (100 frames)", hookPolls == 100);
    report.check("during the show INT 1Bh (Ctrl+Break) is the program's",
                 hookPolls == 100 && seenBreakVector.segment == program &&
                     !(seenBreakVector.segment == breakBefore.segment));
    report.check("during the show INT 23h (Ctrl+C) is the program's",
                 hookPolls == 100 && seenControlCVector.segment == program);
    report.check("afterwards INT 1Bh is as before", platform::dosGetVector(0x1B) == breakBefore);
    report.check("afterwards INT 23h is as before", platform::dosGetVector(0x23) == controlCBefore);
    return report.finish("BREAKVEC.TXT", "BREAKVEC.TMP");
}
