#include "frontend/picture/video_encoder.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "frontend/interrupts.h"
#include "frontend/sound/wav_writer.h"

extern char** environ;

namespace frontend {

namespace {

const char* const kFfmpeg = "ffmpeg";
const char* const kFfprobe = "ffprobe";

// Quiet but for real errors; the same bytes every run, and on every machine:
// ffmpeg would otherwise pick its threads by the machine's cores and its
// pixel conversion by the processor's vector instructions, and both change
// the bytes.
const std::vector<std::string> kFfmpegCommon = {kFfmpeg, "-hide_banner", "-loglevel", "error", "-nostats", "-y"};
const std::vector<std::string> kBitExact = {"-fflags",   "+bitexact", "-flags:v",
                                            "+bitexact", "-flags:a",  "+bitexact"};
const char* const kThreads = "8";  // more than enough for ultrafast; fixed, as the count shapes the stream
const char* const kConversionFlags = "bicubic+accurate_rnd+bitexact";

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() { abort(); }

pid_t spawnProgram(const std::vector<std::string>& args, int stdinFd, std::string& error, int stdoutFd) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        error = "cannot run " + args[0] + ": " + strerror(result);
        if (result == ENOENT) error += " (install Debian's ffmpeg package)";
        return -1;
    }
    return pid;
}

bool programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string file = (folder.empty() ? "." : folder) + "/" + name;
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return true;
    }
    return false;
}

bool VideoEncoder::start(const frontend::OutputTarget& target, Fraction framesPerSecond, uint64_t soundFramesAtMost,
                         std::string& error) {
    target_ = target;
    frames_ = 0;
    // Found now, not after the whole encode.
    if (!programOnPath(kFfprobe)) {
        error =
            "cannot run ffprobe, which checks the finished video: not found (install Debian's ffmpeg "
            "package); or leave out --video";
        return false;
    }
    if (!pictureOnly_.create(target, error) || !muxed_.create(target, error) ||
        (target.kind == frontend::OutputKind::stream && !stream_.open(target, error))) {
        abort();
        return false;
    }
    // The sound's WAV is never placed: ffmpeg reads it where it was written.
    frontend::OutputTarget sound;
    sound.name = target.name;
    sound.path = frontend::temporaryPathFor(target);
    sound_ = std::make_unique<frontend::WavWriter>();
    if (!sound_->open(sound, 1, int(kVideoSoundRateHz), frontend::WavLength::atMost(soundFramesAtMost), error)) {
        abort();
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot open a pipe to ffmpeg: ") + strerror(errno);
        abort();
        return false;
    }
    const std::vector<std::string> args = joined(
        joined(kFfmpegCommon, {"-filter_threads", kThreads, "-f", "rawvideo", "-pixel_format", "rgb24",
                               "-video_size", std::to_string(kVgaWidth) + "x" + std::to_string(kVgaHeight),
                               "-framerate", framesPerSecond.toString(), "-i", "pipe:0", "-an",
                               // ffmpeg repeats each pixel 5 wide and 6 tall itself: the pipe
                               // then carries the 320x200 picture, a thirtieth of the bytes.
                               // It stays RGB there, so the conversion to 4:2:0 that follows
                               // averages the colour as it did for frames upscaled by us.
                               "-vf",
                               "scale=" + std::to_string(kAspectWidth) + ":" + std::to_string(kAspectHeight) +
                                   ":flags=neighbor,format=rgb24",
                               "-sws_flags", kConversionFlags,
                               // ultrafast: the only preset that keeps up with 1600x1200 at 70
                               // frames a second on a few cores; at CRF 18 it also keeps the
                               // sharp pixels best, at about 4.7 MB per second of show.
                               "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p",
                               "-threads", kThreads}),
        joined(kBitExact, {"-f", "mp4", pictureOnly_.path()}));
    child_ = spawnProgram(args, fds[0], error);
    ::close(fds[0]);
    pipe_ = fds[1];
    if (child_ < 0) {
        error += "; or leave out --video";
        abort();
        return false;
    }
    return true;
}

bool VideoEncoder::writeToPipe(const uint8_t* data, size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t n = ::write(pipe_, data, size);
        if (n < 0 && errno == EINTR && !frontend::interrupted()) continue;
        if (n < 0 && errno == EINTR) {
            error = frontend::kInterruptedMessage;
            return false;
        }
        if (n <= 0) {
            // ffmpeg went away; its own message is on stderr already.
            waitForChild(kFfmpeg, "encoding", error);
            if (error.empty()) error = "ffmpeg stopped reading the video frames";
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool VideoEncoder::addFrame(const uint8_t* vgaIndices, const Palette8& palette, std::string& error) {
    frame_.resize(size_t(kVgaWidth) * kVgaHeight * 3);
    uint8_t* out = frame_.data();
    for (int i = 0; i < kVgaWidth * kVgaHeight; ++i) {
        const Rgb8 c = palette[vgaIndices[i]];
        *out++ = c.red;
        *out++ = c.green;
        *out++ = c.blue;
    }
    if (!writeToPipe(frame_.data(), frame_.size(), error)) return false;
    ++frames_;
    return true;
}

bool VideoEncoder::addSound(const int16_t* samples, size_t count, std::string& error) {
    return sound_->write(samples, count, error);
}

bool VideoEncoder::waitForChild(const char* program, const char* step, std::string& error) {
    if (child_ < 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(child_, &status, 0);
        // Interrupted while it works on: it is stopped, and the wait goes on.
        if (r < 0 && errno == EINTR && frontend::interrupted()) ::kill(child_, SIGTERM);
    } while (r < 0 && errno == EINTR);
    child_ = -1;
    if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (r > 0 && WIFEXITED(status)) {
        error = std::string(program) + " failed while " + step + " " + target_.name + " (exit status " +
                std::to_string(WEXITSTATUS(status)) + "); its message is above";
    } else if (r > 0 && WIFSIGNALED(status)) {
        error = std::string(program) + " was killed by signal " + std::to_string(WTERMSIG(status)) + " while " +
                step + " " + target_.name;
    } else {
        error = std::string("cannot wait for ") + program + ": " + strerror(errno);
    }
    return false;
}

bool VideoEncoder::finish(std::string& error) {
    ::close(pipe_);
    pipe_ = -1;
    if (!waitForChild(kFfmpeg, "encoding", error) || !sound_->finish(error)) {
        abort();
        return false;
    }
    std::vector<std::string> args = joined(kFfmpegCommon, {"-nostdin", "-i", pictureOnly_.path(), "-i",
                                                           sound_->temporaryPath(), "-map", "0:v:0", "-map", "1:a:0",
                                                           "-c:v", "copy", "-c:a", "aac", "-b:a", "192k"});
    // Always MP4, whatever the name says: a wrong guess would only show after
    // the whole encode.
    args = joined(joined(args, kBitExact), {"-f", "mp4", "-movflags", "+faststart", muxed_.path()});
    child_ = spawnProgram(args, -1, error);
    if (child_ < 0 || !waitForChild(kFfmpeg, "adding the sound to", error) || !checkFinishedVideo(error) ||
        !muxed_.sync(error) || (target_.kind == frontend::OutputKind::stream && !copyIntoStream(error))) {
        abort();
        return false;
    }
    return true;
}

// An ffmpeg that says it succeeded has not always written the video: it must
// hold a video stream of every frame sent, and the sound.
bool VideoEncoder::checkFinishedVideo(std::string& error) {
    struct stat st;
    if (::stat(muxed_.path().c_str(), &st) != 0 || st.st_size == 0) {
        error = "ffmpeg reported success but wrote no video for " + target_.name + "; nothing was replaced";
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot open a pipe to ffprobe: ") + strerror(errno);
        return false;
    }
    child_ = spawnProgram(
        {kFfprobe, "-v", "error", "-show_entries", "stream=codec_type,nb_frames", "-of", "csv=p=0", muxed_.path()},
        -1, error, fds[1]);
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && report.size() < 4096) report.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (child_ < 0 || !waitForChild(kFfprobe, "checking", error)) return false;
    const std::string frames = "video," + std::to_string(frames_) + "\n";
    if (report.find(frames) == std::string::npos || report.find("audio,") == std::string::npos) {
        std::string found = report;
        for (char& c : found) c = c == '\n' ? ' ' : c;
        error = "the video ffmpeg wrote for " + target_.name + " is not the one sent (" + std::to_string(frames_) +
                " frames and the sound; ffprobe found: " + (found.empty() ? "nothing" : found) +
                "); nothing was replaced";
        return false;
    }
    return true;
}

bool VideoEncoder::copyIntoStream(std::string& error) {
    const int in = ::open(muxed_.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read the finished video " + muxed_.path() + ": " + strerror(errno);
        return false;
    }
    std::vector<uint8_t> buffer(1 << 20);
    ssize_t n;
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0 && stream_.write(buffer.data(), size_t(n))) {
    }
    const int readError = n < 0 ? errno : 0;
    ::close(in);
    if (readError) {
        error = "cannot read the finished video " + muxed_.path() + ": " + strerror(readError);
        return false;
    }
    // A failed write shows (with its reason) at the finish.
    return stream_.finish(error);
}

bool VideoEncoder::place(std::string& error) {
    return target_.kind != frontend::OutputKind::file || muxed_.place(error);
}

void VideoEncoder::unplace() noexcept { muxed_.unplace(); }

void VideoEncoder::settle() noexcept {
    muxed_.settle();
    abort();  // the picture-only file and the sound
}

void VideoEncoder::abort() {
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    if (child_ > 0) {
        ::kill(child_, SIGTERM);
        int status;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    sound_.reset();  // a writer never placed removes its temporary
    pictureOnly_.discard();
    muxed_.discard();
    stream_.discard();
}

}  // namespace frontend
