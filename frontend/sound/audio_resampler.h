// The chip's samples at its own rate (3 579 545 / 72, about 49 715.9 Hz) to
// the rate a device or a file wants, through libsamplerate's sinc converters.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "frontend/sound/sample_level.h"
#include "machine/opl2/opl2.h"
#include "platform/pc_hardware.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace frontend {

// The tools' one output gain and the conversions around it.
using frontend::chipToFloat;
using frontend::floatToPcm16;
using frontend::kOutputGain;

// Device (or file) samples per chip sample.
inline double resampleRatioFor(uint32_t outputRateHz) {
    return double(outputRateHz) * opl2::kMasterClocksPerSample / opl2::kMasterClockHz;
}

// Streaming conversion for files: feed the chip's samples as they come,
// finish() drains the filter. At kOplSampleRateHz the samples pass
// unchanged (only the gain applies). Like the tools' other libraries it
// answers false with the reason in `error`; a converter that could not be
// made says so at the first call.
class FileResampler {
public:
    explicit FileResampler(uint32_t outputRateHz);
    ~FileResampler();
    FileResampler(const FileResampler&) = delete;
    FileResampler& operator=(const FileResampler&) = delete;

    bool passesThrough() const { return !converts_; }
    // Appends the converted samples to `out`.
    bool process(const int16_t* samples, size_t count, std::vector<int16_t>& out, std::string& error);
    bool finish(std::vector<int16_t>& out, std::string& error);

private:
    bool run(const float* in, size_t count, bool endOfInput, std::vector<int16_t>& out, std::string& error);

    bool converts_;
    SRC_STATE* state_ = nullptr;
    std::string startError_;  // why state_ could not be made
    double ratio_;
    std::vector<float> input_;
    std::vector<float> output_;
};

}  // namespace frontend
