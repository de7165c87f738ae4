// The chip's samples at its own rate (3 579 545 / 72, about 49 715.9 Hz) to
// the rate a device or a file wants, through libsamplerate's sinc converters.
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/opl2/opl2.h"
#include "platform/pc_hardware.h"
#include "tools/common/sample_level.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace frontend {

// The tools' one output gain and the conversions around it.
using tools::chipToFloat;
using tools::floatToPcm16;
using tools::kOutputGain;

// Device (or file) samples per chip sample.
inline double resampleRatioFor(uint32_t outputRateHz) {
    return double(outputRateHz) * opl2::kMasterClocksPerSample / opl2::kMasterClockHz;
}

// Streaming conversion for files: feed the chip's samples as they come,
// finish() drains the filter. At kOplSampleRateHz the samples pass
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
