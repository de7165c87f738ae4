// The chip's samples at its own rate (3 579 545 / 72, about 49 715.9 Hz) to
// the rate a device or a file wants, through libsamplerate's sinc converters.
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/opl2/opl2.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace frontend {

constexpr uint32_t kChipRateRoundedHz = 49716;  // what a WAV header can say

// One fixed gain for every output, so files hash the same run after run and a
// loud passage is never turned down (no normalising to the peak). Our song
// leaves the chip at about -20 dBFS RMS, -8 dBFS peak; x2 brings it to a
// normal listening level (about -14 RMS) and leaves 2 dB of headroom.
constexpr float kOutputGain = 2.0f;

// Chip sample (int16) to the float range -1..1, with the output gain.
inline float chipToFloat(int16_t sample) { return float(sample) * (kOutputGain / 32768.0f); }
// Float back to 16 bits: rounded, clipped.
int16_t floatToPcm16(float value);

// Device (or file) samples per chip sample.
inline double resampleRatioFor(uint32_t outputRateHz) {
    return double(outputRateHz) * opl2::kMasterClocksPerSample / opl2::kMasterClockHz;
}

// Streaming conversion for files: feed the chip's samples as they come,
// finish() drains the filter. At kChipRateRoundedHz the samples pass
// unchanged (only the gain applies).
class FileResampler {
public:
    explicit FileResampler(uint32_t outputRateHz);
    ~FileResampler();
    FileResampler(const FileResampler&) = delete;
    FileResampler& operator=(const FileResampler&) = delete;

    bool passesThrough() const { return state_ == nullptr; }
    // Appends the converted samples to `out`. False (with `error`) if
    // libsamplerate fails.
    bool process(const int16_t* samples, size_t count, std::vector<int16_t>& out);
    bool finish(std::vector<int16_t>& out);
    const char* lastError() const { return lastError_; }

private:
    bool run(const float* in, size_t count, bool endOfInput, std::vector<int16_t>& out);

    SRC_STATE* state_ = nullptr;
    double ratio_;
    std::vector<float> input_;
    std::vector<float> output_;
    const char* lastError_ = "";
};

}  // namespace frontend
