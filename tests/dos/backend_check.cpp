// The DOS back end on its own, in DOSBox: start-up and run time, far memory,
// DOS memory and vectors, the interrupt entry, the mouse-driver check, video
// modes, console input, sine/cosine and truncToInt16. Writes BACKEND.TXT.
// Run after DIRTY.COM, which leaves garbage where this program's .bss lies.
#include <stdint.h>

#include "platform/dos/interrupt_entries.h"
#include "platform/far_memory.h"
#include "platform/fpu.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "tests/dos/dos_machine.h"

// Runs the platform layer's low-level routines against known answers and turns the results into a
// report file and an exit status. introMain calls the check functions one after another; they
// share one report object, and its failure count is what introMain returns once the file is saved.
// Because saving comes last, a check that hangs or crashes leaves no new report behind. Checks
// that take over an interrupt vector, a DOS memory block or the video mode put it back before the
// next one starts. The interrupt check also shares a record with its handler, which fills it in
// during the interrupt for the check to read afterwards.
extern "C" uint8_t dosInterruptStackTop[];

namespace {

CheckReport report;

// Volatile, so that the compiler cannot work out 7 * 6 itself and store 42 in the image; the value
// then appears only if start-up really runs the constructors.
volatile int constructorSeed = 7;
struct Constructed {
    int value;
    Constructed() : value(constructorSeed * 6) {}
};
Constructed constructed;

// Nothing in the program writes to this block, so a non-zero byte in it is what memory held before
// start-up.
uint8_t zeroedBlock[12000];

// Out of line, so the objdump check can find the conversion it compiles to.
__attribute__((noinline)) int16_t truncProbe(double value) { return platform::truncToInt16(value); }

void checkStartUp() {
    // The empty asm makes the compiler assume the block may have been changed, so it has to read
    // the bytes instead of folding the loop to true.
    asm volatile("" : : "r"(zeroedBlock) : "memory");
    bool zero = true;
    for (uint8_t byte : zeroedBlock) zero = zero && byte == 0;
    report.check(".bss cleared at start-up", zero);
    report.check("global constructor ran", constructed.value == 42);
    uint16_t ss;
    uint32_t esp;
    asm volatile("movw %%ss, %0\n\tmovl %%esp, %1" : "=r"(ss), "=r"(esp));
    // Compiled code uses the same near pointers for locals and globals, so SS has to equal DS for
    // the address of a local to work.
    report.check("stack in our segment with ESP below 64 KB", ss == dos_test::dataSegment() && esp < 0x10000);
}

void checkRunTime() {
    char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<char>(i);
    // The destination starts inside the source, so a plain ascending copy would overwrite bytes
    // before reading them. Afterwards bytes 2 to 11 hold 0 to 9, and byte 12, just past the move,
    // still holds 12.
    __builtin_memmove(bytes + 2, bytes, 10);
    bool forward = bytes[2] == 0 && bytes[11] == 9 && bytes[12] == 12;
    // Moves the ten bytes back down. Byte 10 lies beyond the destination and keeps the 8 that the
    // first move put there.
    __builtin_memmove(bytes, bytes + 2, 10);
    bool backward = bytes[0] == 0 && bytes[9] == 9 && bytes[10] == 8;
    report.check("memmove with overlap in both directions", forward && backward);
    __builtin_memset(bytes, 0x5A, sizeof bytes);
    // 5Ah is 'Z'. The second string differs only in its last byte, so the compare has to reach
    // byte 16 and return a positive result, 'Z' being above 'Y'.
    report.check("memset and memcmp", __builtin_memcmp(bytes, "ZZZZZZZZZZZZZZZZ", 16) == 0 &&
                                          __builtin_memcmp(bytes, "ZZZZZZZZZZZZZZZY", 16) > 0);
}

void checkTruncation() {
    struct Case {
        double value;
        int16_t expected;
    };
    // The range applies after truncation: -32768.9 becomes -32768 and is valid, while 32768.0 is
    // out of range. Several values would expose a conversion that goes through 32 bits and keeps
    // the low word: 65535.0 would give -1 and -65536.0 would give 0 instead of -32768. Values from
    // 2147483648.0 upwards do not fit 32 bits either.
    static const Case cases[] = {
        {1.9, 1},           {-1.9, -1},
        {32767.9, 32767},   {-32768.9, -32768},
        {32768.0, -32768},  {40000.0, -32768},
        {-32769.0, -32768}, {1e10, -32768},
        {-1e10, -32768},    {0.5, 0},
        {-0.0, 0},          {-32768.0, -32768},
        {12345.99, 12345},  {2147483648.0, -32768},
        {1e300, -32768},    {-2147483649.0, -32768},
        {-65536.0, -32768}, {65535.0, -32768},
    };
    bool all = true;
    for (const Case& c : cases) {
        volatile double v = c.value;
        const int16_t got = truncProbe(v);
        if (got != c.expected) {
            all = false;
            report.text.text("  truncToInt16 wrong: expected ").number(c.expected).text(" got ").number(got).line();
        }
    }
    // Volatile, so that the divisions giving NaN and infinity happen at run time.
    volatile double zero = 0.0;
    const double nan = zero / zero;
    const int16_t fromNan = truncProbe(nan);
    const double infinity = 1.0 / zero;
    const bool infinities = truncProbe(infinity) == -32768 && truncProbe(-infinity) == -32768;
    uint16_t controlWord;
    // Read after the conversions, since one that switched the rounding mode to truncate and did
    // not switch it back would show here. 037Fh is the state FNINIT sets: round to nearest,
    // extended precision, exceptions masked.
    asm volatile("fnstcw %0" : "=m"(controlWord));
    report.check("truncToInt16 truncates; out of range gives -32768", all);
    report.text.text("  truncToInt16(NaN) = ").number(fromNan).line();
    report.check("truncToInt16 of NaN gives -32768", fromNan == -32768);
    report.check("truncToInt16 of either infinity gives -32768", infinities);
    report.check("x87 control word unchanged by the conversions (037Fh)", controlWord == 0x037F);
}

void checkSineCosine() {
    volatile double one = 1.0;
    volatile double hundred = 100.0;
    // Scaling by 1e9 keeps nine decimals and still fits 32 bits, as a sine or cosine is at most 1
    // in size. The check allows 10 units either way, which is 1e-8.
    const int32_t s1 = static_cast<int32_t>(platform::sine(one) * 1e9);
    const int32_t c1 = static_cast<int32_t>(platform::cosine(one) * 1e9);
    const int32_t s100 = static_cast<int32_t>(platform::sine(hundred) * 1e9);
    report.text.text("  sin(1), cos(1), sin(100) x 1e9: ")
        .number(s1)
        .text(" ")
        .number(c1)
        .text(" ")
        .number(s100)
        .line();
    report.check("sine and cosine to 1e-8", s1 - 841470984 <= 10 && 841470984 - s1 <= 10 && c1 - 540302305 <= 10 &&
                                                540302305 - c1 <= 10 && s100 + 506365641 <= 10 &&
                                                -506365641 - s100 <= 10);
}

void checkFarMemory() {
    const uint16_t block = platform::dosAllocate(4040);
    report.check("DOS function 48h supplies the WorkBuffer's 4040 paragraphs", block != 0);
    if (block == 0) return;
    report.check("dosAllocate reports a request DOS cannot meet as 0", platform::dosAllocate(0xFFFF) == 0);
    // 4040 paragraphs are 64640 bytes, so the last offset is 64639 and 16-bit offsets reach the
    // whole block.
    constexpr uint16_t kLast = 4040 * 16 - 1;
    // The o >> 8 term tells 256-byte pages apart: o * 7 alone repeats every 256 bytes, but offsets
    // 0 and 256 now hold 0 and 1. An access that lost the high half of the offset would therefore
    // read back wrong.
    for (uint32_t o = 0; o <= kLast; ++o)
        platform::farWrite(block, static_cast<uint16_t>(o), static_cast<uint8_t>(o * 7 + (o >> 8)));
    bool readBack = true;
    for (uint32_t o = 0; o <= kLast; ++o) {
        readBack = readBack &&
                   platform::farRead(block, static_cast<uint16_t>(o)) == static_cast<uint8_t>(o * 7 + (o >> 8));
    }
    report.check("farWrite / farRead over the whole block", readBack);
    // The same byte through another segment:offset pair: the segment really counts.
    report.check("segment:offset addressing (seg+1 : off-16 is the same byte)",
                 platform::farRead(block + 1, 0x100 - 16) == platform::farRead(block, 0x100) &&
                     platform::farRead(block + 0x100, 0) == platform::farRead(block, 0x1000));

    uint8_t row[333];
    bool rows = true;
    static const uint16_t counts[] = {0, 1, 3, 4, 5, 319, 320, 333};
    // The last offset is 64307, so a row of 333 bytes ends exactly on the block's last byte.
    static const uint16_t offsets[] = {0, 1, 2, 641, static_cast<uint16_t>(kLast + 1 - 333)};
    for (uint16_t count : counts) {
        for (uint16_t offset : offsets) {
            // EEh marks bytes the read must leave alone; with count 0 that is the whole row.
            for (uint16_t i = 0; i < 333; ++i) row[i] = 0xEE;
            platform::farReadRow(block, offset, row, count);
            for (uint16_t i = 0; i < 333; ++i) {
                const uint8_t want = i < count ? platform::farRead(block, static_cast<uint16_t>(offset + i)) : 0xEE;
                rows = rows && row[i] == want;
            }
            for (uint16_t i = 0; i < count; ++i) row[i] = static_cast<uint8_t>(i ^ count ^ offset);
            const uint8_t before = platform::farRead(block, static_cast<uint16_t>(offset + count));
            platform::farWriteRow(block, offset, row, count);
            for (uint16_t i = 0; i < count; ++i) {
                rows = rows && platform::farRead(block, static_cast<uint16_t>(offset + i)) ==
                                   static_cast<uint8_t>(i ^ count ^ offset);
            }
            // Checks that the write stopped at its count. At offset 64307 with count 333 the next
            // byte is 64640, outside the block, so it is not compared.
            if (offset + count <= kLast)
                rows = rows && platform::farRead(block, static_cast<uint16_t>(offset + count)) == before;
        }
    }
    report.check("farReadRow / farWriteRow: counts 0..333, odd offsets, up to the block's end", rows);
    // Compiled string instructions store through ES, so a row copy that left ES elsewhere would
    // send later memory copies to the wrong segment.
    report.check("ES and DS still our segment after the row copies", [] {
        uint16_t es;
        asm volatile("movw %%es, %0" : "=r"(es));
        return es == dos_test::dataSegment();
    }());
    platform::dosFree(block);
    // Nothing is allocated in between, so getting the same segment for the same size shows that
    // the block went back to DOS.
    const uint16_t again = platform::dosAllocate(4040);
    report.check("function 49h frees the block (48h hands out the same one again)", again == block);
    platform::dosFree(again);
}

// The int instruction in checkVectorsAndEntry has this number written out, so the two must change
// together.
constexpr uint8_t kSpareVector = 0x66;

struct HandlerSeen {
    uint16_t ds, ss, fs;
    uint32_t esp;
    int calls;
};
HandlerSeen seen;

// Only records what it finds; the judging is left to checkVectorsAndEntry once the interrupt has
// returned. The far read matters for its side effect: it loads FS with another segment, which the
// entry must then undo.
void recordingHandler() {
    asm volatile("movw %%ds, %0\n\tmovw %%ss, %1\n\tmovl %%esp, %2" : "=r"(seen.ds), "=r"(seen.ss), "=r"(seen.esp));
    seen.fs = dos_test::fsSegment();
    (void)platform::farRead(0xB800, 0);  // the handler's own FS load
    ++seen.calls;
}

void checkVectorsAndEntry() {
    const platform::InterruptVector original = platform::dosGetVector(kSpareVector);
    // Offset first, then segment: this is 5678:1234. It points at no handler and is only read
    // back, then replaced before the interrupt is raised.
    const platform::InterruptVector probe{0x1234, 0x5678};
    platform::dosSetVector(kSpareVector, probe);
    report.check("functions 25h / 35h set and read a vector", platform::dosGetVector(kSpareVector) == probe);

    const platform::InterruptVector entry = platform::bindInterruptHandler(recordingHandler);
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    report.check("bindInterruptHandler gives a vector in our code segment", entry.segment == cs);
    platform::dosSetVector(kSpareVector, entry);
    uint32_t esi = 0x600DCAFE, edi = 0x12345678;
    // B000h differs from the B800h the handler reads through, so an FS that was not restored would
    // be noticed.
    dos_test::setFsSegment(0xB000);
    asm volatile("int $0x66" : "+S"(esi), "+D"(edi) : : "memory");
    // Taken straight after the interrupt, before another far access can load FS again.
    const uint16_t fsAfter = dos_test::fsSegment();
    const uint32_t stackTop = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dosInterruptStackTop));
    report.check("the bound handler ran once through the entry", seen.calls == 1);
    report.check("handler runs with DS = SS = our segment", seen.ds == cs && seen.ss == cs);
    // The stack grows down from its top, so ESP must lie below that address and, this early in the
    // handler, less than 1024 bytes below it.
    report.check("handler runs on the private stack", seen.esp < stackTop && seen.esp + 1024 > stackTop);
    report.check("entry saves and restores FS, ESI and EDI of the interrupted code",
                 fsAfter == 0xB000 && esi == 0x600DCAFE && edi == 0x12345678);
    platform::dosSetVector(kSpareVector, original);
}

// A bare iret, as a vector target of a missing driver.
const uint8_t bareIret[1] = {0xCF};

// There is no result to compare here: the check passes by getting past the three calls, which is
// why its condition is simply true.
void checkMouse() {
    constexpr uint8_t kMouse = 0x33;
    const platform::InterruptVector original = platform::dosGetVector(kMouse);
    platform::dosSetVector(kMouse, {0, 0});
    platform::mouseHideCursor();  // would jump into the vector table without the check
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    // A vector that is not zero but leads straight to an iret. Our code segment also reaches the
    // data, so the near address of the array serves as the offset.
    platform::dosSetVector(kMouse, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bareIret)), cs});
    platform::mouseHideCursor();
    platform::dosSetVector(kMouse, original);
    platform::mouseHideCursor();  // DOSBox's own driver
    report.check("mouseHideCursor with no driver (vector 0000:0000, bare iret) and with one", true);
}

void checkVideoAndConsole() {
    platform::biosSetVideoMode(0x13);
    const uint8_t graphics = dos_test::biosVideoMode();
    platform::dosPrintChar('#');
    int ink = 0;
    // The mode change cleared the screen, so lit pixels in the top left 8 by 8 cell come from the
    // '#'. They are counted before text mode returns, which would lose them.
    for (uint16_t y = 0; y < 8; ++y) {
        for (uint16_t x = 0; x < 8; ++x) ink += platform::farRead(platform::kVgaSegment, y * 320 + x) != 0;
    }
    platform::biosSetVideoMode(0x03);
    report.check("biosSetVideoMode 13h and back to 03h", graphics == 0x13 && dos_test::biosVideoMode() == 0x03);
    report.check("dosPrintChar draws its glyph in mode 13h (cell 0, 0)", ink >= 8);

    // Empties the keyboard of earlier keys, so that the sequence below starts with the first key
    // put in.
    while (platform::dosPollChar() != 0) {
    }
    // Keys through the BIOS keyboard buffer (int 16h function 05h): 'x',
    // Escape, F1 (an extended key: 0, then scan code 3Bh).
    static const uint16_t keys[] = {0x2D78, 0x011B, 0x3B00};
    // CX carries the key as the BIOS stores it, scan code in CH and character in CL: 2D78h is scan
    // code 2Dh with 'x' (78h).
    for (uint16_t key : keys) {
        asm volatile("int $0x16" : : "a"(0x0500), "c"(key) : "memory", "cc");
    }
    // Three keys take five polls: F1 gives 0 and then 3Bh, and the last 0 means nothing is
    // waiting. The two zeros look alike, so only their place in the sequence tells them apart.
    const uint8_t expected[] = {'x', 27, 0, 0x3B, 0};
    bool polled = true;
    for (uint8_t e : expected) {
        const uint8_t got = platform::dosPollChar();
        polled = polled && got == e;
    }
    report.check("dosPollChar: waiting keys one by one, extended key as 0 + scan code, then 0", polled);

    // Ctrl+Break as the BIOS's keyboard handler reports it: INT 1Bh, which
    // the intro points at dosBreakEntry, then a 0000h key in the buffer.
    // DOSBox has no Ctrl+Break of its own to send.
    const platform::InterruptVector breakVector = platform::dosGetVector(0x1B);
    platform::dosSetVector(0x1B, platform::dos::entryVector(&dosBreakEntry));
    asm volatile("int $0x1b" : : : "memory");
    asm volatile("int $0x16" : : "a"(0x0500), "c"(0x0000) : "memory", "cc");
    platform::dosSetVector(0x1B, breakVector);
    const bool breakWaits = platform::dosCharWaiting();
    // 27 is the Escape made by INT 1Bh, the next two zeros are the 0000h key as prefix and scan
    // code, and the last is the empty answer. A second Escape would break the sequence.
    const uint8_t breakExpected[] = {27, 0, 0, 0};
    bool breakPolled = true;
    for (uint8_t e : breakExpected) breakPolled = breakPolled && platform::dosPollChar() == e;
    report.check("Ctrl+Break: INT 1Bh makes a waiting Escape, once; its 0000h key follows as an extended key",
                 breakWaits && breakPolled && !platform::dosCharWaiting());
}

}  // namespace

int introMain() {
    checkStartUp();
    checkRunTime();
    checkTruncation();
    checkSineCosine();
    checkFarMemory();
    checkVectorsAndEntry();
    checkMouse();
    checkVideoAndConsole();
    return report.finish("BACKEND.TXT", "BACKEND.TMP");
}
