// The few platform services the pictures use, for tests that run them without
// the PC model: memory, sine and cosine, and a frame counter.
#include "tests/effects/test_platform.h"

#include <cmath>

namespace platform {
uint8_t* gHostMemory = nullptr;
double sine(double radians) { return std::sin(radians); }
double cosine(double radians) { return std::cos(radians); }
void endOfFrame() { ++testplatform::framesEnded; }
}  // namespace platform

namespace testplatform {
uint64_t framesEnded = 0;
}
