// MEMLEFT K: stays resident, holding all free conventional memory but K KB,
// so that the next program meets a machine with K KB free (the largest
// block, as MEM reports it). For the memory checks at the intro's boundary.
#include <stdint.h>

#include "tests/dos/dos_machine.h"

int introMain() {
    const uint16_t kilobytes = dos_test::commandTailNumber();
    uint16_t psp;
    asm("movw %%ds, %0" : "=r"(psp));
    const uint16_t blockEnd = *reinterpret_cast<volatile uint16_t*>(static_cast<uintptr_t>(2));  // PSP:0002
    const uint16_t block = static_cast<uint16_t>(blockEnd - psp);
    // What we give back becomes a free block behind its own 16-byte header.
    const uint16_t wanted = static_cast<uint16_t>(kilobytes * 64u + 1u);
    if (kilobytes == 0 || wanted >= block) return 1;
    const uint16_t keep = static_cast<uint16_t>(block - wanted);
    asm volatile("int $0x21" : : "a"(0x3100), "d"(keep) : "memory");  // terminate and stay resident
    return 1;
}
