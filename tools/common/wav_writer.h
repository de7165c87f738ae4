// 16-bit PCM WAV output through libsndfile, written atomically: the samples
// go to a temporary file beside the target, which is renamed over it only
// when everything was written. Samples are stored as given (fixed gain).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace tools {

class WavError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Streams interleaved frames into a WAV file. Nothing appears at `path`
// until commit(); destroying an uncommitted writer removes the temporary.
class WavWriter {
public:
    WavWriter(const std::string& path, int channels, int sampleRateHz);  // throws WavError
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const int16_t* interleaved, size_t frames);  // throws WavError
    void commit();                                          // throws WavError
    uint64_t framesWritten() const { return frames_; }

private:
    void abandon() noexcept;

    std::string path_;
    std::string temporaryPath_;
    SNDFILE* file_ = nullptr;
    int channels_;
    uint64_t frames_ = 0;
};

// The whole file at once.
void writeWavFile(const std::string& path, const int16_t* interleaved, size_t frames, int channels,
                  int sampleRateHz);

}  // namespace tools
