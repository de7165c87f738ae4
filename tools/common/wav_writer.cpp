#include "tools/common/wav_writer.h"

#include <sndfile.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tools {

namespace {

std::string temporaryTemplate(const std::string& path) {
    // Same folder as the target, so the final rename cannot cross devices.
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".XXXXXX";
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int channels, int sampleRateHz)
    : path_(path), channels_(channels) {
    if (channels < 1 || channels > 2)
        throw WavError("cannot write " + path + ": a WAV here has 1 or 2 channels, not " + std::to_string(channels));
    if (sampleRateHz <= 0)
        throw WavError("cannot write " + path + ": the sample rate must be positive");
    std::string name = temporaryTemplate(path);
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0)
        throw WavError("cannot create a file next to " + path + ": " + std::strerror(errno) +
                       " (check that the folder exists and is writable)");
    temporaryPath_ = buffer.data();
    // mkstemp makes the file private; the WAV gets the mode any new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    SF_INFO info{};
    info.samplerate = sampleRateHz;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        std::string why = sf_strerror(nullptr);
        close(fd);
        abandon();
        throw WavError("cannot start WAV file " + path + ": " + why);
    }
}

WavWriter::~WavWriter() { abandon(); }

void WavWriter::abandon() noexcept {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (!temporaryPath_.empty()) std::remove(temporaryPath_.c_str());
    temporaryPath_.clear();
}

void WavWriter::write(const int16_t* interleaved, size_t frames) {
    if (!file_) throw WavError("cannot write " + path_ + ": the file is already closed");
    sf_count_t done = sf_writef_short(file_, interleaved, sf_count_t(frames));
    if (done != sf_count_t(frames)) {
        std::string why = sf_strerror(file_);
        abandon();
        throw WavError("writing " + path_ + " failed: " + why + " (is the disk full?)");
    }
    frames_ += frames;
}

void WavWriter::commit() {
    if (!file_) throw WavError("cannot finish " + path_ + ": the file is already closed");
    sf_write_sync(file_);
    int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0) {
        std::string why = sf_error_number(status);
        abandon();
        throw WavError("finishing " + path_ + " failed: " + why);
    }
    if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        std::string why = std::strerror(errno);
        abandon();
        throw WavError("cannot move the finished WAV onto " + path_ + ": " + why);
    }
    temporaryPath_.clear();
}

void writeWavFile(const std::string& path, const int16_t* interleaved, size_t frames, int channels,
                  int sampleRateHz) {
    WavWriter writer(path, channels, sampleRateHz);
    writer.write(interleaved, frames);
    writer.commit();
}

}  // namespace tools
