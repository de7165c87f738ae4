// The one datum that crosses from the timer interrupt to the frame loop is a
// single byte. On DOS a byte load or store is indivisible anyway; on the host
// the interrupt runs on the audio thread, so the access is an atomic one.
#pragma once

#include <stdint.h>

namespace platform {

inline uint8_t loadSharedByte(const uint8_t& byte) { return __atomic_load_n(&byte, __ATOMIC_RELAXED); }
inline void storeSharedByte(uint8_t& byte, uint8_t value) { __atomic_store_n(&byte, value, __ATOMIC_RELAXED); }

}  // namespace platform
