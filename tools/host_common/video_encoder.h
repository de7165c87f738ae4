// A video of the show through the ffmpeg program: raw RGB frames, upscaled
// 5x6 to the exact 4:3 picture of 1600x1200, go down a pipe into libx264;
// the sound collects in a temporary WAV file and is muxed in (AAC) at the
// end. Nothing appears at a file target until both steps succeeded; a
// stream target (standard output, a FIFO) gets the finished file at the
// end, since an MP4 that starts playing at once is written with seeks.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/common/output_file.h"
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
    // temporaries cannot be made. `soundFramesAtMost` bounds the sound's
    // length (its temporary WAV's container depends on it).
    bool start(const tools::OutputTarget& target, Fraction framesPerSecond, uint64_t soundFramesAtMost,
               std::string& error);
    bool addFrame(const uint8_t* vgaIndices, const Palette8& palette, std::string& error);
    // Sound at kVideoSoundRateHz, already resampled.
    bool addSound(const int16_t* samples, size_t count, std::string& error);
    // Ends the video stream and muxes the sound in: the finished video waits
    // in a temporary.
    bool finish(std::string& error);
    // Puts the finished video in place: renamed over a file, copied into a stream.
    bool commit(std::string& error);
    // Stops ffmpeg and removes every temporary; a file target is left untouched.
    void abort();

private:
    bool writeToPipe(const uint8_t* data, size_t size, std::string& error);
    bool waitForFfmpeg(const char* step, std::string& error);
    bool copyIntoStream(std::string& error);

    tools::OutputTarget target_;
    tools::OutputFile stream_;          // a stream target, opened at start
    tools::TemporaryFile pictureOnly_;  // step 1's output: the picture, no sound
    tools::TemporaryFile muxed_;        // step 2's output, the finished video
    std::string soundPath_;             // the committed temporary WAV, removed at the end
    std::unique_ptr<tools::WavWriter> sound_;
    pid_t ffmpeg_ = -1;
    int pipe_ = -1;
    std::vector<uint8_t> frame_;
};

// Runs a program found on PATH with `args` (args[0] is its name); returns its
// pid, or -1 with `error` set. `stdinFd` (if >= 0) becomes its standard input.
pid_t spawnProgram(const std::vector<std::string>& args, int stdinFd, std::string& error);

}  // namespace frontend
