// A video of the show through the ffmpeg program: raw RGB frames, upscaled
// 5x6 to the exact 4:3 picture of 1600x1200, go down a pipe into libx264;
// the sound collects in a temporary WAV file and is muxed in (AAC) at the
// end. The finished video is checked (ffprobe: a video stream of every
// frame sent, and the sound) before it may replace anything. Nothing
// appears at a file target until it is placed; a stream target (standard
// output, a FIFO) gets the finished file at finish(), since an MP4 that
// starts playing at once is written with seeks.
//
// Every setting that could follow the machine is fixed (the encoder's and
// the filters' threads, bit-exact pixel conversion), so the same frames give
// the same bytes on any machine with the same ffmpeg.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/frame_rate.h"
#include "frontend/output/output_file.h"
#include "frontend/output/placement.h"
#include "frontend/picture/vga_picture.h"

namespace frontend {
class WavWriter;
}

namespace frontend {

constexpr uint32_t kVideoSoundRateHz = 48000;

class VideoEncoder : public frontend::Placeable {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Starts ffmpeg. Fails (with `error`) when ffmpeg or ffprobe cannot be
    // found or the temporaries cannot be made. `soundFramesAtMost` bounds
    // the sound's length (its temporary WAV's container depends on it).
    bool start(const frontend::OutputTarget& target, Fraction framesPerSecond, uint64_t soundFramesAtMost,
               std::string& error);
    bool addFrame(const uint8_t* vgaIndices, const Palette8& palette, std::string& error);
    // Sound at kVideoSoundRateHz, already resampled.
    bool addSound(const int16_t* samples, size_t count, std::string& error);
    // Ends the video stream, muxes the sound in and checks the result: the
    // finished video waits, synced, in a temporary; a stream gets it now.
    bool finish(std::string& error);
    // Part of placeAll(): renamed over a file; nothing to do for a stream.
    bool place(std::string& error) override;
    void unplace() noexcept override;
    void settle() noexcept override;
    // Stops ffmpeg and removes every temporary; a file target is left untouched.
    void abort();

private:
    bool writeToPipe(const uint8_t* data, size_t size, std::string& error);
    bool waitForChild(const char* program, const char* step, std::string& error);
    bool checkFinishedVideo(std::string& error);
    bool copyIntoStream(std::string& error);

    frontend::OutputTarget target_;
    frontend::OutputFile stream_;          // a stream target, opened at start
    frontend::TemporaryFile pictureOnly_;  // step 1's output: the picture, no sound
    frontend::TemporaryFile muxed_;        // step 2's output, the finished video
    std::unique_ptr<frontend::WavWriter> sound_;
    pid_t child_ = -1;  // ffmpeg or ffprobe, while it runs
    int pipe_ = -1;
    uint64_t frames_ = 0;
    std::vector<uint8_t> frame_;
};

// Runs a program found on PATH with `args` (args[0] is its name); returns its
// pid, or -1 with `error` set. `stdinFd` and `stdoutFd` (if >= 0) become its
// standard input and output.
pid_t spawnProgram(const std::vector<std::string>& args, int stdinFd, std::string& error, int stdoutFd = -1);

// Whether `name` is an executable file in a folder of PATH.
bool programOnPath(const std::string& name);

}  // namespace frontend
