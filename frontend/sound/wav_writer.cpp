/*
 * Writes 16-bit samples along one of two paths, chosen in start(): a seekable target goes through
 * libsndfile, while a stream gets a handmade header and raw little-endian samples. `sound_` is
 * null on the stream path, and write() and finish() branch on it. The calls go open(), write() as
 * often as needed, then finish() or commit(). Every failure in the writer's own checks and writes
 * passes through fail(), which abandons the output, so a later write() finds the file closed and
 * is refused.
 */
#include "frontend/sound/wav_writer.h"

#include <errno.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace frontend {

namespace {

constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFF;
constexpr uint64_t kHeaderBytesInRiffSize = 36;  // "WAVE", the fmt chunk and the data chunk's own header
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;    // a stream's "to the end", as ffmpeg writes it

// Advances the caller's pointer, so consecutive calls lay fields end to end. Shifting gives the
// same bytes on a host of either byte order: 2036 in 4 bytes becomes F4 07 00 00.
void putLittleEndian(uint8_t*& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = uint8_t(value >> (8 * i));
}

void putTag(uint8_t*& out, const char* tag) {
    std::memcpy(out, tag, 4);
    out += 4;
}

// Empty if the shape is one a WAV here can have.
std::string shapeProblem(const std::string& name, int channels, int sampleRateHz) {
    if (channels < 1 || channels > 2)
        return "cannot write " + name + ": a WAV here has 1 or 2 channels, not " + std::to_string(channels);
    if (sampleRateHz <= 0) return "cannot write " + name + ": the sample rate must be positive";
    return "";
}

}  // namespace

// Two bytes per sample and channel, rounded down to whole frames: 2147483629 for mono, 1073741814
// for stereo. A channel count of zero or less gives 0 instead of a division by zero.
uint64_t maxWavFrames(int channels) {
    return channels > 0 ? (kMaxRiffBytes - kHeaderBytesInRiffSize) / (2 * uint64_t(channels)) : 0;
}

WavContainer containerFor(WavLength length, int channels) {
    return length.atMostFrames <= maxWavFrames(channels) ? WavContainer::wav : WavContainer::rf64;
}

WavWriter::~WavWriter() { abandon(); }

bool WavWriter::open(const OutputTarget& target, int channels, int sampleRateHz, WavLength length,
                     std::string& error) {
    // Lets a writer be opened again: whatever an earlier open left unfinished is dropped before
    // the state is reset.
    abandon();
    channels_ = channels;
    length_ = length;
    frames_ = 0;
    if (const std::string problem = shapeProblem(target.name, channels, sampleRateHz); !problem.empty()) {
        return fail(problem, error);
    }
    return start(target, sampleRateHz, error);
}

bool WavWriter::open(const std::string& name, int channels, int sampleRateHz, std::string& error) {
    OutputTarget target;
    // The bound equals the plain format's capacity, so containerFor() picks WAV and never RF64
    // here; write() then refuses any frame past it.
    return resolveOutput(name, target, error) &&
           open(target, channels, sampleRateHz, WavLength::atMost(maxWavFrames(channels)), error);
}

bool WavWriter::start(const OutputTarget& target, int sampleRateHz, std::string& error) {
    if (!file_.open(target, error)) return false;
    if (!file_.seekableFromStart()) {
        // An exact stream may not exceed what its header announces; one of unknown length has no
        // limit.
        frameLimit_ = length_.exact ? length_.atMostFrames : UINT64_MAX;
        return writeStreamHeader(sampleRateHz, error);
    }
    const WavContainer container = containerFor(length_, channels_);
    SF_INFO info{};
    info.samplerate = sampleRateHz;
    info.channels = channels_;
    info.format = (container == WavContainer::wav ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
    // SF_FALSE leaves the descriptor open when libsndfile closes, since `file_` owns it and still
    // has to finish or discard the file.
    sound_ = sf_open_fd(file_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!sound_) return fail("cannot start WAV file " + target.name + ": " + sf_strerror(nullptr), error);
    if (container == WavContainer::rf64) sf_command(sound_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Only plain WAV needs the cap, as RF64 holds 64-bit sizes.
    frameLimit_ = container == WavContainer::wav ? maxWavFrames(channels_) : UINT64_MAX;
    return true;
}

bool WavWriter::fail(const std::string& message, std::string& error) {
    error = message;
    abandon();
    return false;
}

bool WavWriter::writeStreamHeader(int sampleRateHz, std::string& error) {
    // The length only where it is known and fits; otherwise "to the end",
    // which sox, ffmpeg and libsndfile read as the rest of the stream.
    const bool known = length_.exact && length_.atMostFrames <= maxWavFrames(channels_);
    // For 1000 mono frames the data size is 2000 and the RIFF size 2036. The cast cannot lose
    // bits, because `known` requires the length to fit.
    const uint32_t dataBytes = known ? uint32_t(length_.atMostFrames * 2 * uint64_t(channels_)) : kUnknownSize;
    const uint32_t riffBytes = known ? uint32_t(dataBytes + kHeaderBytesInRiffSize) : kUnknownSize;
    const uint32_t blockAlign = 2 * uint32_t(channels_);
    uint8_t header[44];
    uint8_t* out = header;
    putTag(out, "RIFF");
    putLittleEndian(out, riffBytes, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2);  // PCM
    putLittleEndian(out, uint32_t(channels_), 2);
    putLittleEndian(out, uint32_t(sampleRateHz), 4);
    putLittleEndian(out, uint32_t(sampleRateHz) * blockAlign, 4);
    putLittleEndian(out, blockAlign, 2);
    putLittleEndian(out, 16, 2);
    putTag(out, "data");
    putLittleEndian(out, dataBytes, 4);
    if (!file_.write(header, sizeof header)) {
        // A failed write that left errno at 0 is reported as an I/O error, so the message still
        // gives a reason.
        const int why = errno ? errno : EIO;
        return fail(describeWriteError(file_.target().name, why), error);
    }
    return true;
}

bool WavWriter::writeStreamSamples(const int16_t* interleaved, size_t frames, std::string& error) {
    // Converts in batches of up to 4096 samples, so the stack buffer stays fixed however many
    // frames arrive.
    uint8_t bytes[8192];
    size_t samples = frames * size_t(channels_);
    while (samples > 0) {
        const size_t n = std::min(samples, sizeof bytes / 2);
        uint8_t* out = bytes;
        for (size_t i = 0; i < n; ++i) putLittleEndian(out, uint16_t(interleaved[i]), 2);
        if (!file_.write(bytes, 2 * n)) {
            const int why = errno ? errno : EIO;
            return fail(describeWriteError(file_.target().name, why), error);
        }
        interleaved += n;
        samples -= n;
    }
    return true;
}

// libsndfile is closed first because closing may still write to the descriptor, which must be open
// until then. Clearing the pointer makes repeated calls harmless, as when the destructor follows a
// failure.
void WavWriter::abandon() noexcept {
    if (sound_) sf_close(sound_);
    sound_ = nullptr;
    file_.discard();
}

bool WavWriter::write(const int16_t* interleaved, size_t frames, std::string& error) {
    // A copy, because fail() discards the file while the name is still needed for the message.
    const std::string name = file_.target().name;
    if (!file_.isOpen()) return fail("cannot write " + name + ": the file is already closed", error);
    // Compared by subtraction, since adding the two counts could overflow. `frames_` never passes
    // the limit, so the difference cannot wrap.
    if (frames > frameLimit_ - frames_) {
        const std::string limit = std::to_string(frameLimit_);
        const std::string what = sound_ ? "the sound passes the 4 GiB limit of a WAV file at " + limit + " samples"
                                        : "internal error: more than the " + limit + " samples its header announced";
        return fail("cannot write " + name + ": " + what, error);
    }
    if (!sound_) {
        if (!writeStreamSamples(interleaved, frames, error)) return false;
    } else if (sf_writef_short(sound_, interleaved, sf_count_t(frames)) != sf_count_t(frames)) {
        return fail("writing " + name + " failed: " + sf_strerror(sound_) + " (is the disk full?)", error);
    }
    frames_ += frames;
    return true;
}

bool WavWriter::commit(std::string& error) {
    if (!finish(error)) return false;
    return file_.commit(error);
}

bool WavWriter::finish(std::string& error) {
    const std::string name = file_.target().name;
    if (!file_.isOpen()) return fail("cannot finish " + name + ": the file is already closed", error);
    if (sound_) {
        sf_write_sync(sound_);
        // Closing completes the header, so its status matters as much as that of the writes. The
        // handle is gone afterwards: the pointer is cleared before fail() could close it twice,
        // and the message comes from the status code.
        const int status = sf_close(sound_);
        sound_ = nullptr;
        if (status != 0) return fail("finishing " + name + " failed: " + sf_error_number(status), error);
    } else if (length_.exact && frames_ != length_.atMostFrames) {
        // Catches a stream that got too few frames; too many were already refused in write(). The
        // header has been sent by then and cannot be corrected.
        return fail("internal error: " + name + " got " + std::to_string(frames_) + " samples, its header says " +
                        std::to_string(length_.atMostFrames),
                    error);
    }
    return file_.finish(error);
}

bool writeWavFile(const std::string& name, const int16_t* interleaved, size_t frames, int channels, int sampleRateHz,
                  std::string& error) {
    OutputTarget target;
    WavWriter writer;
    // Stops at the first step that fails, with `error` set by it; the writer's destructor then
    // drops what was begun.
    return resolveOutput(name, target, error) &&
           writer.open(target, channels, sampleRateHz, WavLength::exactly(frames), error) &&
           writer.write(interleaved, frames, error) && writer.commit(error);
}

}  // namespace frontend
