/*
 * Wraps the DOS handle functions behind plain integer and bool results, and builds report text in
 * memory. The carry flag after int 21h decides success in every wrapper. saveFile chains the
 * wrappers into create, write, close, delete and rename. ReportText collects characters through
 * put, so its other methods share one bound and one terminator.
 */
#include "platform/dos/dos_files.h"

namespace platform::dos {

int createFile(const char* name) {
    uint16_t ax;
    bool failed;
    // DS:DX must point at the name; DS is the program's own segment, so the low 16 bits of the
    // pointer are enough. CX = 0 asks for a file without special attributes.
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(failed)
                 : "a"(0x3C00), "c"(0), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)))
                 : "memory");
    return failed ? -1 : ax;
}

int writeFile(int handle, const void* data, uint16_t count) {
    uint16_t ax;
    bool failed;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(failed)
                 : "a"(0x4000), "b"(static_cast<uint16_t>(handle)), "c"(count),
                   "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data)))
                 : "memory");
    // AX is unsigned and int is wider, so 40000 bytes written comes back as 40000 and cannot be
    // mistaken for -1.
    return failed ? -1 : ax;
}

int writeFarFile(int handle, uint16_t segment, uint16_t offset, uint16_t count) {
    uint16_t ax;
    bool failed;
    // DS is switched only around the call, because function 40h reads from DS:DX. popw leaves the
    // flags alone, so DOS's carry survives for `failed`.
    asm volatile("pushw %%ds\n\tmovw %w5, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "=a"(ax), "=@ccc"(failed)
                 : "a"(0x4000), "b"(static_cast<uint16_t>(handle)), "c"(count), "r"(segment), "d"(offset)
                 : "memory");
    return failed ? -1 : ax;
}

bool closeFile(int handle) {
    bool failed;
    asm volatile("int $0x21" : "=@ccc"(failed) : "a"(0x3E00), "b"(static_cast<uint16_t>(handle)) : "memory");
    return !failed;
}

bool deleteFile(const char* name) {
    bool failed;
    asm volatile("int $0x21"
                 : "=@ccc"(failed)
                 : "a"(0x4100), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)))
                 : "memory");
    return !failed;
}

bool renameFile(const char* from, const char* to) {
    bool failed;
    // The new name goes in ES:DI, which works because ES equals DS here.
    asm volatile("int $0x21"
                 : "=@ccc"(failed)
                 : "a"(0x5600), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(from))),
                   "D"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(to)))
                 : "memory");
    return !failed;
}

bool saveFile(const char* name, const char* temporaryName, const void* data, uint16_t count) {
    const int handle = createFile(temporaryName);
    if (handle < 0) return false;
    // A full disk gives a short count with carry clear, so only equality with `count` means
    // success.
    const bool written = writeFile(handle, data, count) == count;
    // closeFile stands first so that the handle is released even after a failed write.
    if (!closeFile(handle) || !written) {
        deleteFile(temporaryName);
        return false;
    }
    // Function 56h refuses a name that exists. The result is ignored, since on a first save there
    // is nothing to delete.
    deleteFile(name);
    return renameFile(temporaryName, name);
}

void ReportText::put(char c) {
    // Stops at 2047 characters, keeping one byte for the terminating zero; further characters are
    // dropped.
    if (size_ + 1 < kCapacity) buffer_[size_++] = c;
    buffer_[size_] = 0;
}

ReportText& ReportText::text(const char* s) {
    while (*s) put(*s++);
    return *this;
}

ReportText& ReportText::number(int32_t value) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        put('-');
        // Unsigned negation also holds for -2147483648, whose magnitude 2147483648 fills all ten
        // digits.
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int n = 0;
    // Runs at least once, so zero prints as 0. Digits come lowest first: 305 is stored as 5, 0, 3
    // and put out backwards.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    while (n > 0) put(digits[--n]);
    return *this;
}

ReportText& ReportText::hex(uint32_t value, int digits) {
    // Prints the low `digits` nibbles, highest first: 1A2Bh with 4 digits gives 1A2B, with 2 gives
    // 2B. `digits` may be at most 8, or the shift would pass 31 bits.
    for (int i = digits - 1; i >= 0; --i) put("0123456789ABCDEF"[(value >> (4 * i)) & 15u]);
    return *this;
}

ReportText& ReportText::line() { return text("\r\n"); }

}  // namespace platform::dos
