/*
 * Supplies the platform's sine and cosine from the host's C++ math library, angles in radians.
 */
#include "platform/fpu.h"

#include <cmath>

namespace platform {
double sine(double radians) { return std::sin(radians); }
double cosine(double radians) { return std::cos(radians); }
}  // namespace platform
