// 16-bit PCM WAV output. A file goes through libsndfile into a temporary
// beside the target, renamed over it only when everything was written; a
// stream (standard output, a FIFO, a device) gets the samples as they come,
// behind a header of its own, since libsndfile writes no WAV to a pipe.
// Samples are stored as given (fixed gain).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "frontend/output/output_file.h"

typedef struct sf_private_tag SNDFILE;

namespace frontend {

// What the writer knows of the length before the first sample: the file's
// container depends on it, and a stream's header states an exact one.
struct WavLength {
    uint64_t atMostFrames;
    bool exact;
    static WavLength exactly(uint64_t frames) { return {frames, true}; }
    static WavLength atMost(uint64_t frames) { return {frames, false}; }
};

// A WAV's RIFF and data sizes are 32 bits: 4 GiB less the 36 bytes of header
// that the RIFF size also counts.
uint64_t maxWavFrames(int channels);

enum class WavContainer {
    wav,   // the plain format every program reads
    rf64,  // its 64-bit form (EBU Tech 3306), for what may pass the limit; a
           // file that stays below it is finished as a plain WAV
};
WavContainer containerFor(WavLength length, int channels);

// Streams interleaved frames into a WAV output. Nothing appears at a file
// target until commit() (or placeAll() after finish()); destroying a writer
// that was not placed, or a failure, removes the temporary. Every step that
// fails returns false with `error` naming the file and the reason; the
// writer is closed after it.
class WavWriter : public Placeable {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const OutputTarget& target, int channels, int sampleRateHz, WavLength length, std::string& error);
    // A file or stream named by the user, a plain WAV at most.
    bool open(const std::string& name, int channels, int sampleRateHz, std::string& error);
    bool write(const int16_t* interleaved, size_t frames, std::string& error);
    // The header completed and everything synced: a file waits in its
    // temporary for place(), a stream is done.
    bool finish(std::string& error);
    // finish() and this output alone in place.
    bool commit(std::string& error);
    bool place(std::string& error) override { return file_.place(error); }
    void unplace() noexcept override { file_.unplace(); }
    void settle() noexcept override { file_.settle(); }
    // A finished file's bytes, for a program that reads them before they are placed.
    const std::string& temporaryPath() const { return file_.temporaryPath(); }
    uint64_t framesWritten() const { return frames_; }

private:
    bool start(const OutputTarget& target, int sampleRateHz, std::string& error);
    bool writeStreamHeader(int sampleRateHz, std::string& error);
    bool writeStreamSamples(const int16_t* interleaved, size_t frames, std::string& error);
    bool fail(const std::string& message, std::string& error);
    void abandon() noexcept;

    OutputFile file_;
    SNDFILE* sound_ = nullptr;  // null for a stream with our own header
    int channels_ = 1;
    WavLength length_{0, false};
    uint64_t frameLimit_ = 0;  // what the chosen container can hold
    uint64_t frames_ = 0;
};

// The whole file at once.
bool writeWavFile(const std::string& name, const int16_t* interleaved, size_t frames, int channels, int sampleRateHz,
                  std::string& error);

}  // namespace frontend
