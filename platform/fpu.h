// Floating-point services of the x87 that the intro relies on.
#pragma once

#include <stdint.h>

namespace platform {

// Sine and cosine in double precision (x87 fsin / fcos on DOS).
double sine(double radians);
double cosine(double radians);

// Truncation toward zero into a signed 16-bit integer, as an x87 fistp with
// the rounding control set to chop stores it: a value outside the 16-bit
// range, or NaN, gives the integer indefinite 8000h (-32768).
#if defined(PLATFORM_DOS)
}  // namespace platform
#include "platform/inline/fpu_dos.h"
namespace platform {
#else
inline int16_t truncToInt16(double value) {
    // Range check, then a 32-bit conversion: a bare 16-bit fistp is what DOSBox
    // gets wrong, so neither back end relies on one. NaN and infinity are
    // caught by their exponent bits first: DOSBox's fcom/fucom order a NaN as
    // greater than anything, itself included, so no comparison finds it there
    // (it would pass the range test and store as 0).
    constexpr uint64_t kExponentMask = 0x7FF0000000000000u;
    if ((__builtin_bit_cast(uint64_t, value) & kExponentMask) == kExponentMask) return INT16_MIN;
    if (!(value > -32769.0 && value < 32768.0)) return INT16_MIN;
    return static_cast<int16_t>(static_cast<int32_t>(value));
}
#endif

}  // namespace platform
