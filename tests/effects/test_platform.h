// Test double of the platform services the pictures call (see
// test_platform.cpp); link target visuals_test_platform.
#pragma once

#include <stdint.h>

#include "platform/far_memory.h"
#include "platform/fpu.h"
#include "platform/platform.h"

namespace testplatform {
constexpr uint32_t kMemoryBytes = 0x110000;
constexpr uint32_t kVgaAddress = 0xA0000;
constexpr uint32_t kVgaBytes = 64000;
// platform::endOfFrame calls so far.
extern uint64_t framesEnded;
}  // namespace testplatform
