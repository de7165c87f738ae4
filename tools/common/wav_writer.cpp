/*
 * Writes 16-bit PCM sound by one of two routes, chosen when the writer opens. Where the output can
 * be rewound, libsndfile writes through the output's descriptor and completes the header at close.
 * Otherwise a 44-byte header is sent first and samples follow by hand, so the length must be known
 * beforehand or marked unknown. Calls go open, write as often as needed, then commit. A failure on
 * the way abandons the output and throws, and a later write or commit then reports a closed file.
 */
#include "tools/common/wav_writer.h"

#include <errno.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace tools {

namespace {

constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFF;
constexpr uint64_t kHeaderBytesInRiffSize = 36;  // "WAVE", the fmt chunk and the data chunk's own header
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;    // a stream's "to the end", as ffmpeg writes it

// Advances the caller's pointer, so successive calls lay fields end to end whatever the host's
// byte order: 0x1234 in 2 bytes becomes 34 12.
void putLittleEndian(uint8_t*& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = uint8_t(value >> (8 * i));
}

void putTag(uint8_t*& out, const char* tag) {
    std::memcpy(out, tag, 4);
    out += 4;
}

OutputTarget resolved(const std::string& name) {
    OutputTarget target;
    std::string error;
    if (!resolveOutput(name, target, error)) throw WavError(error);
    return target;
}

void checkShape(const std::string& name, int channels, int sampleRateHz) {
    if (channels < 1 || channels > 2)
        throw WavError("cannot write " + name + ": a WAV here has 1 or 2 channels, not " + std::to_string(channels));
    if (sampleRateHz <= 0) throw WavError("cannot write " + name + ": the sample rate must be positive");
}

}  // namespace

// The RIFF size field has 32 bits and also counts 36 header bytes. Stereo takes 4 bytes a frame,
// so (4294967295 - 36) / 4 gives 1073741814 frames. Zero or negative channels give 0, because the
// delegating constructor calls this before checkShape() has run.
uint64_t maxWavFrames(int channels) {
    return channels > 0 ? (kMaxRiffBytes - kHeaderBytesInRiffSize) / (2 * uint64_t(channels)) : 0;
}

WavContainer containerFor(WavLength length, int channels) {
    return length.atMostFrames <= maxWavFrames(channels) ? WavContainer::wav : WavContainer::rf64;
}

WavWriter::WavWriter(const OutputTarget& target, int channels, int sampleRateHz, WavLength length)
    : channels_(channels), length_(length) {
    // Checked before open(), so a bad shape creates no temporary and sends nothing to a stream.
    checkShape(target.name, channels, sampleRateHz);
    open(target, sampleRateHz);
}

WavWriter::WavWriter(const std::string& name, int channels, int sampleRateHz)
    : WavWriter(resolved(name), channels, sampleRateHz, WavLength::atMost(maxWavFrames(channels))) {}

WavWriter::~WavWriter() { abandon(); }

void WavWriter::open(const OutputTarget& target, int sampleRateHz) {
    std::string error;
    if (!file_.open(target, error)) throw WavError(error);
    if (!file_.seekableFromStart()) {
        writeStreamHeader(sampleRateHz);
        // An exact length is already promised in the header, so going past it is an error; without
        // one a stream has no limit.
        frameLimit_ = length_.exact ? length_.atMostFrames : UINT64_MAX;
        return;
    }
    const WavContainer container = containerFor(length_, channels_);
    SF_INFO info{};
    info.samplerate = sampleRateHz;
    info.channels = channels_;
    info.format = (container == WavContainer::wav ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
    // SF_FALSE leaves the descriptor open at sf_close(): it belongs to file_, which still has to
    // finish and rename.
    sound_ = sf_open_fd(file_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!sound_) {
        const std::string why = sf_strerror(nullptr);
        abandon();
        throw WavError("cannot start WAV file " + target.name + ": " + why);
    }
    // Lets a sound that turns out short enough end as plain WAV, though its upper bound called for
    // RF64.
    if (container == WavContainer::rf64) sf_command(sound_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    frameLimit_ = container == WavContainer::wav ? maxWavFrames(channels_) : UINT64_MAX;
}

void WavWriter::writeStreamHeader(int sampleRateHz) {
    // The length only where it is known and fits; otherwise "to the end",
    // which sox, ffmpeg and libsndfile read as the rest of the stream.
    const bool known = length_.exact && length_.atMostFrames <= maxWavFrames(channels_);
    // 1000 stereo frames give 4000 data bytes and a RIFF size of 4036. The maxWavFrames() test
    // keeps both sums within 32 bits.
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
        // Read before abandon(), whose closing calls may change errno.
        const int why = errno ? errno : EIO;
        abandon();
        throw WavError(describeWriteError(file_.target().name, why));
    }
}

void WavWriter::writeStreamSamples(const int16_t* interleaved, size_t frames) {
    uint8_t bytes[8192];
    size_t samples = frames * size_t(channels_);
    while (samples > 0) {
        // The buffer holds 4096 samples, so 5000 stereo frames (10000 samples) go out as 4096,
        // 4096 and 1808.
        const size_t n = std::min(samples, sizeof bytes / 2);
        uint8_t* out = bytes;
        for (size_t i = 0; i < n; ++i) putLittleEndian(out, uint16_t(interleaved[i]), 2);
        if (!file_.write(bytes, 2 * n)) {
            const int why = errno ? errno : EIO;
            const std::string name = file_.target().name;
            abandon();
            throw WavError(describeWriteError(name, why));
        }
        interleaved += n;
        samples -= n;
    }
}

// libsndfile closes first, since it may still write to the descriptor that discard() closes.
// Harmless to repeat, also after a successful commit().
void WavWriter::abandon() noexcept {
    if (sound_) sf_close(sound_);
    sound_ = nullptr;
    file_.discard();
}

void WavWriter::write(const int16_t* interleaved, size_t frames) {
    const std::string& name = file_.target().name;
    if (!file_.isOpen()) throw WavError("cannot write " + name + ": the file is already closed");
    // frames_ never exceeds frameLimit_, so the subtraction cannot wrap, whereas frames_ + frames
    // could.
    if (frames > frameLimit_ - frames_) {
        const std::string limit = std::to_string(frameLimit_);
        const std::string what = sound_ ? "the sound passes the 4 GiB limit of a WAV file at " + limit + " samples"
                                        : "internal error: more than the " + limit + " samples its header announced";
        const std::string message = "cannot write " + name + ": " + what;
        abandon();
        throw WavError(message);
    }
    if (!sound_) {
        writeStreamSamples(interleaved, frames);
    } else if (sf_writef_short(sound_, interleaved, sf_count_t(frames)) != sf_count_t(frames)) {
        // Built before abandon(), because sf_strerror() needs the handle still open.
        const std::string message = "writing " + name + " failed: " + sf_strerror(sound_) + " (is the disk full?)";
        abandon();
        throw WavError(message);
    }
    frames_ += frames;
}

void WavWriter::commit() {
    const std::string name = file_.target().name;
    if (!file_.isOpen()) throw WavError("cannot finish " + name + ": the file is already closed");
    if (sound_) {
        sf_write_sync(sound_);
        const int status = sf_close(sound_);
        // Cleared before the status check, so that abandon() cannot close the handle a second
        // time.
        sound_ = nullptr;
        if (status != 0) {
            abandon();
            throw WavError("finishing " + name + " failed: " + sf_error_number(status));
        }
    } else if (length_.exact && frames_ != length_.atMostFrames) {
        abandon();
        throw WavError("internal error: " + name + " got " + std::to_string(frames_) + " samples, its header says " +
                       std::to_string(length_.atMostFrames));
    }
    std::string error;
    if (!file_.commit(error)) throw WavError(error);
}

void writeWavFile(const std::string& name, const int16_t* interleaved, size_t frames, int channels,
                  int sampleRateHz) {
    // The exact length lets even a pipe receive a header with true sizes. If write() throws, the
    // writer's destructor cleans up.
    WavWriter writer(resolved(name), channels, sampleRateHz, WavLength::exactly(frames));
    writer.write(interleaved, frames);
    writer.commit();
}

}  // namespace tools
