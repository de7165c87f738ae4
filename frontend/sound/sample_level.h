// The level of the sound the tools write: one fixed gain for every output, so
// files hash the same run after run and a loud passage is never turned down
// (no normalising to the peak).
#pragma once

#include <stdint.h>

#include <cmath>

namespace frontend {

// Our song leaves the chip at about -20 dBFS RMS, -8 dBFS peak; x2 brings it
// to a normal listening level (about -14 RMS) and leaves 2 dB of headroom.
constexpr float kOutputGain = 2.0f;

// Chip sample (int16) to the float range -1..1, with a gain.
inline float chipToFloat(int16_t sample, float gain = kOutputGain) { return float(sample) * (gain / 32768.0f); }

// Float back to 16 bits: rounded, clipped.
inline int16_t floatToPcm16(float value) {
    const float scaled = value * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768;  // NaN too
    if (scaled >= 32767.0f) return 32767;
    return int16_t(std::lrintf(scaled));
}

}  // namespace frontend
