// A 16-bit mono WAV file written as the samples come, atomically: the header's
// sizes are filled in at commit().
#pragma once

#include <stdint.h>

#include <string>

#include "tools/host_common/atomic_file.h"

namespace frontend {

class WavStream {
public:
    bool open(const std::string& path, uint32_t sampleRateHz, std::string& error);
    bool append(const int16_t* samples, size_t count);
    bool commit(std::string& error);
    void discard() { file_.discard(); }
    uint64_t samplesWritten() const { return samples_; }

private:
    bool writeHeader(uint32_t dataBytes);

    AtomicFile file_;
    uint32_t sampleRateHz_ = 0;
    uint64_t samples_ = 0;
};

}  // namespace frontend
