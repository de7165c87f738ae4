/*
 * Streams samples into an AtomicFile behind a 44-byte header that is written twice: open() writes
 * it with a length of 0 to reserve its place, append() adds data and counts the samples, and
 * commit() goes back to write the true sizes.
 */
#include "tools/host_common/wav_stream.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>

namespace frontend {

namespace {

constexpr uint32_t kHeaderBytes = 44;
// At this limit the RIFF size, 36 + data, still fits: 4294967251 + 36 is 4294967287.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;  // RIFF sizes are 32 bits

void putLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v) {
    putLe16(p, uint16_t(v));
    putLe16(p + 2, uint16_t(v >> 16));
}

}  // namespace

bool WavStream::open(const std::string& path, uint32_t sampleRateHz, std::string& error) {
    if (!file_.open(path, error)) return false;
    sampleRateHz_ = sampleRateHz;
    samples_ = 0;
    if (!writeHeader(0)) {
        file_.commit(error);  // reports the reason
        return false;
    }
    return true;
}

// Writes at the current position, so commit() seeks to 0 first. One second at 48000 Hz gives 96000
// data bytes and a RIFF size of 96036.
bool WavStream::writeHeader(uint32_t dataBytes) {
    uint8_t h[kHeaderBytes];
    const uint16_t channels = 1, bitsPerSample = 16, blockAlign = channels * bitsPerSample / 8;
    std::copy_n("RIFF", 4, h);
    putLe32(h + 4, 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, h + 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1);  // PCM
    putLe16(h + 22, channels);
    putLe32(h + 24, sampleRateHz_);
    putLe32(h + 28, sampleRateHz_ * blockAlign);
    putLe16(h + 32, blockAlign);
    putLe16(h + 34, bitsPerSample);
    std::copy_n("data", 4, h + 36);
    putLe32(h + 40, dataBytes);
    return file_.write(h, sizeof h);
}

bool WavStream::append(const int16_t* samples, size_t count) {
    uint8_t buffer[4096];
    while (count > 0) {
        // 2048 samples fit, so 5000 go as 2048, 2048 and 904.
        const size_t n = std::min(count, sizeof buffer / 2);
        for (size_t i = 0; i < n; ++i) putLe16(buffer + 2 * i, uint16_t(samples[i]));
        if (!file_.write(buffer, 2 * n)) return false;
        samples += n;
        count -= n;
        samples_ += n;
    }
    return true;
}

bool WavStream::commit(std::string& error) {
    const uint64_t dataBytes = samples_ * 2;
    // Checked before the length is narrowed to 32 bits, where it would wrap.
    if (dataBytes > kMaxDataBytes) {
        error = "cannot write " + file_.path() + ": more sound than a WAV file can hold (4 GiB); capture fewer seconds";
        file_.discard();
        return false;
    }
    if (fseek(file_.stream(), 0, SEEK_SET) != 0 || !writeHeader(uint32_t(dataBytes))) {
        // Taken before discard(), which may change errno; EIO serves when no error number was
        // left.
        const int reason = errno ? errno : EIO;
        const std::string path = file_.path();
        file_.discard();
        error = describeWriteError(path, reason);
        return false;
    }
    return file_.commit(error);
}

}  // namespace frontend
