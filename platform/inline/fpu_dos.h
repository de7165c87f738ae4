// truncToInt16 on the real x87, in as few instructions as it can take: it
// runs four times for every dot of the object and once for every dot of the
// field, and the compiler's own conversion saves and rebuilds the control
// word and its range tests cost two compares through the status word.
//
// A 32-bit fistp with the rounding control at chop stores every value inside
// 32 bits truncated; NaN, the infinities and everything beyond store the
// integer indefinite 80000000h (the invalid-operation exception is masked).
// One integer test then sends whatever lies outside 16 bits to -32768, the
// indefinite included. The control word is the one crt0 left (fninit: 037Fh)
// before and after; nothing else in the program changes it for long.
#pragma once

#include <stdint.h>

namespace platform {

namespace dos {
constexpr uint16_t kFpuControlWord = 0x037F;      // fninit: round to nearest, 64-bit, all masked
constexpr uint16_t kFpuControlWordChop = 0x0F7F;  // the same with the rounding control at chop
inline const uint16_t fpuControlWords[2] = {kFpuControlWordChop, kFpuControlWord};
}  // namespace dos

inline __attribute__((always_inline)) int16_t truncToInt16(double value) {
    int32_t whole;
    asm("fldcw %[chop]\n\t"
        "fistpl %[whole]\n\t"
        "fldcw %[normal]"
        : [whole] "=m"(whole)
        : "t"(value), [chop] "m"(dos::fpuControlWords[0]), [normal] "m"(dos::fpuControlWords[1])
        : "st");
    return static_cast<uint32_t>(whole) + 0x8000u <= 0xFFFFu ? static_cast<int16_t>(whole) : INT16_MIN;
}

}  // namespace platform
