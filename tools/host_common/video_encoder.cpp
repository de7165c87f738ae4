/*
 * Produces the video in two ffmpeg runs: the first encodes the picture from a pipe, the second
 * copies that picture and adds the sound. start() makes the temporaries and spawns the first run,
 * addFrame() feeds the pipe while addSound() fills the WAV, finish() ends the first run and does
 * the second, and commit() delivers the result, in that order. ffmpeg_ and pipe_ hold the live
 * child and its pipe, -1 for none, and abort() uses them to clean up from whatever point was
 * reached.
 */
#include "tools/host_common/video_encoder.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/common/interrupts.h"
#include "tools/common/wav_writer.h"

extern char** environ;

namespace frontend {

namespace {

const char* const kFfmpeg = "ffmpeg";

// Quiet but for real errors; the same bytes every run.
const std::vector<std::string> kFfmpegCommon = {kFfmpeg, "-hide_banner", "-loglevel", "error", "-nostats", "-y"};
// -fflags addresses the muxer and the two -flags the encoders. They are output options, so they
// must stand after the inputs and before the output's path.
const std::vector<std::string> kBitExact = {"-fflags",   "+bitexact", "-flags:v",
                                            "+bitexact", "-flags:a",  "+bitexact"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Both are defined here because the header only declares WavWriter, and the unique_ptr needs the
// whole type to destroy it.
VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() { abort(); }

pid_t spawnProgram(const std::vector<std::string>& args, int stdinFd, std::string& error) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copy without close-on-exec, so the child keeps its standard input while
    // descriptors opened with O_CLOEXEC vanish. With -1 it inherits ours.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    pid_t pid = -1;
    // Returns the error number instead of setting errno, hence strerror(result) below.
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        error = "cannot run " + args[0] + ": " + strerror(result);
        if (result == ENOENT) error += " (install Debian's " + args[0] + " package)";
        return -1;
    }
    return pid;
}

bool VideoEncoder::start(const tools::OutputTarget& target, Fraction framesPerSecond, uint64_t soundFramesAtMost,
                         std::string& error) {
    target_ = target;
    if (!pictureOnly_.create(target, ".picture.mp4", error) || !muxed_.create(target, "", error) ||
        (target.kind == tools::OutputKind::stream && !stream_.open(target, error))) {
        abort();
        return false;
    }
    soundPath_ = tools::temporaryPathFor(target, ".sound.wav");
    tools::OutputTarget sound;
    sound_ = std::make_unique<tools::WavWriter>();
    if (!tools::resolveOutput(soundPath_, sound, error) ||
        !sound_->open(sound, 1, int(kVideoSoundRateHz), tools::WavLength::atMost(soundFramesAtMost), error)) {
        // The path is cleared so that abort() does not unlink a file this encoder never finished
        // writing.
        sound_.reset();
        soundPath_.clear();
        abort();
        return false;
    }
    int fds[2];
    // Close-on-exec matters for the write end: if ffmpeg inherited it, closing ours in finish()
    // would not end its input, and it would wait forever.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot open a pipe to ffmpeg: ") + strerror(errno);
        abort();
        return false;
    }
    const std::vector<std::string> args = joined(
        joined(kFfmpegCommon, {"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
                               std::to_string(kVgaWidth) + "x" + std::to_string(kVgaHeight), "-framerate",
                               framesPerSecond.toString(), "-i", "pipe:0", "-an",
                               // ffmpeg repeats each pixel 5 wide and 6 tall itself: the pipe
                               // then carries the 320x200 picture, a thirtieth of the bytes.
                               // It stays RGB there, so the conversion to 4:2:0 that follows
                               // averages the colour as it did for frames upscaled by us.
                               "-vf",
                               "scale=" + std::to_string(kAspectWidth) + ":" + std::to_string(kAspectHeight) +
                                   ":flags=neighbor,format=rgb24",
                               // ultrafast: the only preset that keeps up with 1600x1200 at 70
                               // frames a second on a few cores; at CRF 18 it also keeps the
                               // sharp pixels best, at about 4.7 MB per second of show.
                               "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p"}),
        joined(kBitExact, {"-f", "mp4", pictureOnly_.path()}));
    // Our copy of the read end is closed after the spawn: with ffmpeg as the only reader, a write
    // after its exit cannot block on a full pipe.
    ffmpeg_ = spawnProgram(args, fds[0], error);
    ::close(fds[0]);
    // Stored before the spawn is checked, so that abort() closes it on failure as well.
    pipe_ = fds[1];
    if (ffmpeg_ < 0) {
        error += "; or leave out --video";
        abort();
        return false;
    }
    return true;
}

// A pipe may take less than offered, so the loop advances by what was taken: if 65536 of 192000
// bytes go, 126464 remain.
bool VideoEncoder::writeToPipe(const uint8_t* data, size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t n = ::write(pipe_, data, size);
        if (n < 0 && errno == EINTR && !tools::interrupted()) continue;
        // A requested interruption leaves ffmpeg running; abort() or the destructor stops it.
        if (n < 0 && errno == EINTR) {
            error = tools::kInterruptedMessage;
            return false;
        }
        if (n <= 0) {
            // ffmpeg went away; its own message is on stderr already.
            waitForFfmpeg("encoding", error);
            // waitForFfmpeg() sets no message when ffmpeg exited with status 0, which is still too
            // early here.
            if (error.empty()) error = "ffmpeg stopped reading the video frames";
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool VideoEncoder::addFrame(const uint8_t* vgaIndices, const Palette8& palette, std::string& error) {
    // 192000 bytes (320 x 200 x 3) for each frame, so the buffer is allocated once. ffmpeg finds
    // frame boundaries by this size alone; a short frame would shift those after it.
    frame_.resize(size_t(kVgaWidth) * kVgaHeight * 3);
    uint8_t* out = frame_.data();
    for (int i = 0; i < kVgaWidth * kVgaHeight; ++i) {
        const Rgb8 c = palette[vgaIndices[i]];
        *out++ = c.red;
        *out++ = c.green;
        *out++ = c.blue;
    }
    return writeToPipe(frame_.data(), frame_.size(), error);
}

bool VideoEncoder::addSound(const int16_t* samples, size_t count, std::string& error) {
    // sound_ exists from a successful start() until abort(); it is null outside that span.
    return sound_->write(samples, count, error);
}

// Collects the child's exit: true if it ended with status 0 or if there is none to wait for.
// `step` completes the message, as in "failed while encoding NAME".
bool VideoEncoder::waitForFfmpeg(const char* step, std::string& error) {
    if (ffmpeg_ < 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(ffmpeg_, &status, 0);
        // Interrupted while ffmpeg works on: it is stopped, and the wait goes on.
        if (r < 0 && errno == EINTR && tools::interrupted()) ::kill(ffmpeg_, SIGTERM);
    } while (r < 0 && errno == EINTR);
    // The pid is spent once waited for and may be reused, so abort() must not signal it.
    ffmpeg_ = -1;
    if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (r > 0 && WIFEXITED(status)) {
        error = "ffmpeg failed while " + std::string(step) + " " + target_.name + " (exit status " +
                std::to_string(WEXITSTATUS(status)) + "); its message is above";
    } else if (r > 0 && WIFSIGNALED(status)) {
        error = "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status)) + " while " + step + " " +
                target_.name;
    } else {
        error = std::string("cannot wait for ffmpeg: ") + strerror(errno);
    }
    return false;
}

// Closing the pipe is what tells ffmpeg that the input has ended; waiting for it first would never
// return.
bool VideoEncoder::finish(std::string& error) {
    ::close(pipe_);
    pipe_ = -1;
    if (!waitForFfmpeg("encoding", error)) {
        abort();
        return false;
    }
    // The WAV must be complete at soundPath_ before the second run reads it.
    if (!sound_->commit(error)) {
        abort();
        return false;
    }
    std::vector<std::string> args = joined(kFfmpegCommon,
                                           {"-nostdin", "-i", pictureOnly_.path(), "-i", soundPath_, "-map", "0:v:0",
                                            "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k"});
    // Always MP4, whatever the name says: a wrong guess would only show after
    // the whole encode.
    args = joined(joined(args, kBitExact), {"-f", "mp4", "-movflags", "+faststart", muxed_.path()});
    ffmpeg_ = spawnProgram(args, -1, error);
    if (ffmpeg_ < 0 || !waitForFfmpeg("adding the sound to", error)) {
        abort();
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
    // Stops at the end of the file (0), on a read error (-1) or when a write fails with n still
    // positive.
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0 && stream_.write(buffer.data(), size_t(n))) {
    }
    // Saved at once, since close() may change errno. After a failed read no write was tried, so
    // errno is the read's.
    const int readError = n < 0 ? errno : 0;
    ::close(in);
    if (readError) {
        error = "cannot read the finished video " + muxed_.path() + ": " + strerror(readError);
        return false;
    }
    // A failed write shows (with its reason) at the commit.
    return stream_.commit(error);
}

bool VideoEncoder::commit(std::string& error) {
    const bool committed = target_.kind == tools::OutputKind::file ? muxed_.renameOntoTarget(error)
                                                                   : copyIntoStream(error);
    abort();  // the picture-only file and the WAV
    return committed;
}

// May be called at any point and repeatedly, as each part is reset once released.
void VideoEncoder::abort() {
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    if (ffmpeg_ > 0) {
        ::kill(ffmpeg_, SIGTERM);
        // Waiting leaves no zombie and makes sure ffmpeg has stopped writing before its files are
        // removed.
        int status;
        while (::waitpid(ffmpeg_, &status, 0) < 0 && errno == EINTR) {
        }
        ffmpeg_ = -1;
    }
    sound_.reset();  // an uncommitted writer removes its temporary
    if (!soundPath_.empty()) {
        ::unlink(soundPath_.c_str());
        soundPath_.clear();
    }
    pictureOnly_.discard();
    muxed_.discard();
    stream_.discard();
}

}  // namespace frontend
