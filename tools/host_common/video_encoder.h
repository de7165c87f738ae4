// A video of the show through the ffmpeg program: raw RGB frames, upscaled
// 5x6 to the exact 4:3 picture of 1600x1200, go down a pipe into libx264;
// the sound collects in a temporary WAV file and is muxed in (AAC) at the
// end. Nothing appears at the target path until both steps succeeded.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/host_common/atomic_file.h"
#include "tools/host_common/frame_rate.h"
#include "tools/host_common/vga_picture.h"

namespace tools {
class WavWriter;
}

namespace frontend {

constexpr uint32_t kVideoSoundRateHz = 48000;

class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Starts ffmpeg. Fails (with `error`) when ffmpeg cannot be run or the
    // target's folder cannot be written.
    bool start(const std::string& path, Fraction framesPerSecond, std::string& error);
    bool addFrame(const uint8_t* vgaIndices, const Palette8& palette, std::string& error);
    // Sound at kVideoSoundRateHz, already resampled.
    bool addSound(const int16_t* samples, size_t count, std::string& error);
    // Ends the video stream, muxes the sound, renames into place.
    bool finish(std::string& error);
    // Stops ffmpeg and removes every temporary; the target is left untouched.
    void abort();

private:
    bool writeToPipe(const uint8_t* data, size_t size, std::string& error);
    bool waitForFfmpeg(const char* step, std::string& error);

    std::string path_;
    ReservedPath pictureOnly_;  // step 1's output: the picture, no sound
    ReservedPath muxed_;        // step 2's output, renamed to the target
    std::string soundPath_;     // the committed temporary WAV, removed at the end
    std::unique_ptr<tools::WavWriter> sound_;
    pid_t ffmpeg_ = -1;
    int pipe_ = -1;
    std::vector<uint8_t> frame_;
};

// Runs a program found on PATH with `args` (args[0] is its name); returns its
// pid, or -1 with `error` set. `stdinFd` (if >= 0) becomes its standard input.
pid_t spawnProgram(const std::vector<std::string>& args, int stdinFd, std::string& error);

}  // namespace frontend
