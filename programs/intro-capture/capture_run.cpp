#include "programs/intro-capture/capture_run.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "effects/effects_state.h"
#include "frontend/interrupts.h"
#include "frontend/output/output_file.h"
#include "frontend/output/placement.h"
#include "frontend/output/temporary_names.h"
#include "frontend/picture/png_writer.h"
#include "frontend/picture/video_encoder.h"
#include "frontend/show_runner.h"
#include "frontend/sound/audio_resampler.h"
#include "frontend/sound/opl_log.h"
#include "frontend/sound/wav_writer.h"
#include "machine/pc_machine.h"
#include "music/timer_service.h"
#include "programs/intro-capture/png_folder.h"
#include "shell/intro.h"

namespace intro_capture {

namespace {

// The fly-away slides the camera's x (never below -100 in the main phase) to
// 0 at one unit a frame, then flies its z (never below -1200) to 200 at
// seven: at most 101 + 201 frames.
constexpr uint64_t kFlyAwayFramesAtMost = 302;
// After them the music's end: the voices die away for two ticks of the
// BIOS's timer at most before the chip's reset.
constexpr double kMusicEndSecondsAtMost = double(kReleaseBiosTicks) * kBiosTickPitClocks / kPitClockHz;

void report(const std::string& message) { std::fprintf(stderr, "intro-capture: %s\n", message.c_str()); }

// Sound from the chip to one file: resampled on the way and handed to the
// file. It ends as the show's music does, the voices died away before the
// chip's reset: in silence, not on a click.
class SoundOutput {
public:
    // Writes samples to the file, or names why it cannot.
    using Writer = std::function<bool(const int16_t*, size_t, std::string&)>;

    SoundOutput(uint32_t rateHz, Writer write) : resampler_(rateHz), write_(std::move(write)) {}

    // The chip's samples in; what is ready goes to the file.
    bool take(const int16_t* samples, size_t count, std::string& error) {
        converted_.clear();
        if (!resampler_.process(samples, count, converted_, error)) return failed(error);
        return write_(converted_.data(), converted_.size(), error);
    }
    // The end of the sound: the resampler drained and written.
    bool finish(std::string& error) {
        converted_.clear();
        if (!resampler_.finish(converted_, error)) return failed(error);
        return write_(converted_.data(), converted_.size(), error);
    }

private:
    static bool failed(std::string& error) {
        error = "resampling failed: " + error;
        return false;
    }

    frontend::FileResampler resampler_;
    Writer write_;
    std::vector<int16_t> converted_;
};

// Progress on stderr: a line that rewrites itself on a terminal, a line per
// tenth of the main phase otherwise (long runs only).
class Progress {
public:
    explicit Progress(uint64_t mainFrames) : mainFrames_(mainFrames), terminal_(isatty(STDERR_FILENO)) {}

    void update(uint64_t frame, bool flyingAway) {
        if (terminal_) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_ < std::chrono::milliseconds(200)) return;
            last_ = now;
            if (flyingAway) {
                std::fprintf(stderr, "\rintro-capture: frame %" PRIu64 " (fly-away after %" PRIu64 ")   ", frame,
                             mainFrames_);
            } else {
                std::fprintf(stderr, "\rintro-capture: frame %" PRIu64 " of %" PRIu64 " (main phase)   ", frame,
                             mainFrames_);
            }
            shown_ = true;
        } else if (!flyingAway && mainFrames_ >= kLongRunFrames && frame % (mainFrames_ / 10) == 0) {
            std::fprintf(stderr, "intro-capture: frame %" PRIu64 " of %" PRIu64 " (main phase)\n", frame,
                         mainFrames_);
        }
    }
    // A message after a rewriting line starts on a line of its own.
    void endLine() {
        if (shown_ && terminal_) std::fputc('\n', stderr);
        shown_ = false;
    }
    void done(uint64_t frames) {
        if (!shown_) return;
        std::fprintf(
            stderr, "\rintro-capture: %" PRIu64 " frames (%" PRIu64 " main, %" PRIu64 " fly-away)        \n", frames,
            mainFrames_ < frames ? mainFrames_ : frames, frames > mainFrames_ ? frames - mainFrames_ : 0);
    }

private:
    static constexpr uint64_t kLongRunFrames = 1000;
    uint64_t mainFrames_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

class CaptureRun {
public:
    CaptureRun(const CaptureOptions& options, std::span<const uint8_t> content)
        : options_(options),
          runner_({.machine = {.synthPresent = !options.noSynth},
                   .framesPerSecond = options.framesPerSecond,
                   .sound = [this](const int16_t* samples, size_t count) { takeSound(samples, count); },
                   // A frame that stands for minutes of machine time still
                   // hears Ctrl+C, and a failed sound write, within it.
                   .cancel = [this] { return frontend::interrupted() || !error_.empty(); },
                   .content = content}),
          mainFrames_(options.mainFrames()),
          progress_(mainFrames_) {}

    int run();

private:
    bool resolveTargets();
    int openOutputs();
    uint64_t soundFramesAtMost(uint32_t rateHz) const;
    void runShow();
    bool writeFrame(const frontend::ShownFrame& frame, std::string& error);
    bool writeFrameLogLine(const frontend::ShownFrame& frame);
    void takeSound(const int16_t* samples, size_t count);
    void flushOplLog();
    bool finishOutputs();
    int endForInterrupt();
    void discardOutputs();

    const CaptureOptions& options_;
    std::string error_;  // the first failure; the run ends after it
    frontend::ShowRunner runner_;
    const uint64_t mainFrames_;
    Progress progress_;

    frontend::OutputTarget rawTarget_, frameLogTarget_, oplLogTarget_, wavTarget_, videoTarget_;
    frontend::OutputFile raw_;
    frontend::OutputFile frameLog_;
    frontend::OutputFile oplLog_;
    std::vector<machine::OplWrite> oplWrites_;
    std::unique_ptr<frontend::WavWriter> wav_;
    frontend::VideoEncoder video_;
    std::vector<std::unique_ptr<SoundOutput>> sounds_;  // the WAV's first, then the video's
    PngFolder pngs_;
    std::vector<uint8_t> scaled_;
};

bool CaptureRun::resolveTargets() {
    // Every output is checked before anything is written: one line naming
    // the first problem, and nothing touched.
    std::vector<frontend::OutputRequest> requests;
    std::vector<frontend::OutputTarget*> targets;
    const auto ask = [&](const char* option, const std::string& name, frontend::OutputTarget& target) {
        if (name.empty()) return;
        requests.push_back({option, name});
        targets.push_back(&target);
    };
    ask("--raw", options_.rawPath, rawTarget_);
    ask("--frame-log", options_.frameLogPath, frameLogTarget_);
    ask("--opl-log", options_.oplLogPath, oplLogTarget_);
    ask("--wav", options_.wavPath, wavTarget_);
    ask("--video", options_.videoPath, videoTarget_);
    std::vector<frontend::OutputTarget> resolved;
    if (!frontend::resolveOutputs(requests, {}, resolved, error_, {.writeProtected = options_.force})) return false;
    for (size_t i = 0; i < resolved.size(); ++i) *targets[i] = resolved[i];
    if (!options_.pngDir.empty() && !PngFolder::check(options_.pngDir, error_)) return false;
    // What runs that were killed left where this one's temporaries go.
    frontend::removeStaleTemporariesFor(resolved);
    if (!options_.pngDir.empty()) frontend::removeStaleTemporaries(options_.pngDir);
    return true;
}

uint64_t CaptureRun::soundFramesAtMost(uint32_t rateHz) const {
    // Only the WAV's container hangs on it, so a generous bound will do:
    // every frame of both phases, the music's end, and the resampler's
    // filter on top.
    constexpr double kResamplerSlack = 4096;
    const double frames = double(mainFrames_) + kFlyAwayFramesAtMost;
    const double seconds = frames * double(options_.framesPerSecond.denominator) /
                               double(options_.framesPerSecond.numerator) +
                           kMusicEndSecondsAtMost;
    const double samples = seconds * rateHz + kResamplerSlack;
    return samples < 1.8e19 ? uint64_t(samples) : UINT64_MAX;
}

// Everything is opened before the first frame, so a bad path fails at once:
// 0, or the exit status (2: an output that cannot be written, 1: ffmpeg).
int CaptureRun::openOutputs() {
    constexpr int kCannotWrite = 2;
    if (!options_.rawPath.empty() && !raw_.open(rawTarget_, error_)) return kCannotWrite;
    if (!options_.frameLogPath.empty() && !frameLog_.open(frameLogTarget_, error_)) return kCannotWrite;
    if (!options_.oplLogPath.empty()) {
        if (!oplLog_.open(oplLogTarget_, error_)) return kCannotWrite;
        runner_.machine().setOplWriteLog(&oplWrites_);
    }
    if (!options_.wavPath.empty()) {
        wav_ = std::make_unique<frontend::WavWriter>();
        if (!wav_->open(wavTarget_, 1, int(options_.wavRateHz),
                        frontend::WavLength::atMost(soundFramesAtMost(options_.wavRateHz)), error_)) {
            wav_.reset();
            return kCannotWrite;
        }
        sounds_.push_back(std::make_unique<SoundOutput>(
            options_.wavRateHz, [this](const int16_t* samples, size_t count, std::string& error) {
                return wav_->write(samples, count, error);
            }));
    }
    if (!options_.pngDir.empty() && !pngs_.prepare(options_.pngDir, error_)) return kCannotWrite;
    if (!options_.videoPath.empty()) {
        if (!video_.start(videoTarget_, options_.framesPerSecond, soundFramesAtMost(frontend::kVideoSoundRateHz),
                          error_)) {
            return 1;
        }
        sounds_.push_back(std::make_unique<SoundOutput>(
            frontend::kVideoSoundRateHz, [this](const int16_t* samples, size_t count, std::string& error) {
                return video_.addSound(samples, count, error);
            }));
    }
    return 0;
}

// Nothing is left behind: 128 + the signal's number, as a shell reports a
// program it killed.
int CaptureRun::endForInterrupt() {
    runner_.stop();
    discardOutputs();
    progress_.endLine();
    report(frontend::kInterruptedMessage);
    return frontend::interruptedExitStatus();
}

bool CaptureRun::writeFrameLogLine(const frontend::ShownFrame& frame) {
    char line[96];
    int n;
    if (frame.phase == frontend::FramePhase::flyAway) {
        n = std::snprintf(line, sizeof line, "%" PRIu64 " exit - 0 -\n", frame.number);
    } else if (frame.onBeat) {
        n = std::snprintf(line, sizeof line, "%" PRIu64 " main %u 1 %d\n", frame.number, unsigned(frame.row),
                          shownMessageLine(effects.messageLines.currentLine, effects.messageLines.lastLine));
    } else {
        n = std::snprintf(line, sizeof line, "%" PRIu64 " main %u 0 -\n", frame.number, unsigned(frame.row));
    }
    return frameLog_.write(line, size_t(n));
}

bool CaptureRun::writeFrame(const frontend::ShownFrame& frame, std::string& error) {
    const uint8_t* vga = runner_.indices();
    // A failed write ends the run at once (a full disk, a reader gone away).
    if (raw_.isOpen() && !raw_.write(vga, machine::kVgaBytes)) {
        error = raw_.failure();
        return false;
    }
    if (frameLog_.isOpen() && !writeFrameLogLine(frame)) {
        error = frameLog_.failure();
        return false;
    }
    if (options_.pngDir.empty() && options_.videoPath.empty()) return true;
    const frontend::Palette8 palette = frontend::paletteFromDac(runner_.dac());
    if (!options_.pngDir.empty()) {
        frontend::PngImage image{vga, frontend::kVgaWidth, frontend::kVgaHeight, &palette,
                                 frontend::kVgaPixelAspect};
        if (options_.scalePng) {
            frontend::upscaleIndices(vga, frontend::kVgaPixelAspect.width, frontend::kVgaPixelAspect.height,
                                     scaled_);
            image = {scaled_.data(), frontend::kAspectWidth, frontend::kAspectHeight, &palette, {1, 1}};
        }
        if (!pngs_.writeFrame(frame.number, image, error)) return false;
    }
    if (!options_.videoPath.empty() && !video_.addFrame(vga, palette, error)) return false;
    return true;
}

// The chip's samples as machine time makes them, between the core's calls.
void CaptureRun::takeSound(const int16_t* samples, size_t count) {
    if (!error_.empty()) return;
    for (const auto& sound : sounds_) {
        if (!sound->take(samples, count, error_)) return;
    }
}

void CaptureRun::flushOplLog() {
    if (!oplLog_.isOpen() || oplWrites_.empty()) return;
    // The tools' own writer, so opl-render reads exactly what is written here.
    std::vector<frontend::OplLogEntry> entries;
    entries.reserve(oplWrites_.size());
    for (const machine::OplWrite& w : oplWrites_) entries.push_back({w.sample, w.reg, w.value});
    std::ostringstream text;
    frontend::writeOplLog(text, entries);
    const std::string lines = text.str();
    oplWrites_.clear();
    if (!oplLog_.write(lines.data(), lines.size()) && error_.empty()) error_ = oplLog_.failure();
}

// The show a frame at a time, each frame's outputs written once its step
// is over. The first failure or a signal stops the show between frames.
void CaptureRun::runShow() {
    if (mainFrames_ == 0) runner_.pressKey(kEscapeChar);
    if (!runner_.start()) {
        if (!runner_.machine().textOutput().empty())
            std::fprintf(stderr, "%s", runner_.machine().textOutput().c_str());
        error_ = runner_.error().empty()
                     ? "the intro stopped during start-up (its message is above); nothing was written"
                     : runner_.error();
        return;
    }
    while (runner_.step()) {
        const frontend::ShownFrame& frame = runner_.frame();
        const bool flyingAway = frame.phase == frontend::FramePhase::flyAway;
        if (std::string why; error_.empty() && !writeFrame(frame, why)) error_ = why;
        flushOplLog();
        if (!error_.empty() || frontend::interrupted()) return runner_.stop();
        if (!flyingAway && frame.number == mainFrames_) runner_.pressKey(kEscapeChar);
        progress_.update(frame.number, flyingAway);
    }
    // The music's end, its last register writes.
    flushOplLog();
    progress_.done(runner_.framesDrawn());
}

// Every output complete and on the disk, and every stream written, before
// any file is put in place.
bool CaptureRun::finishOutputs() {
    for (const auto& sound : sounds_) {
        if (!sound->finish(error_)) return false;
    }
    if (!options_.videoPath.empty() && !video_.finish(error_)) return false;
    if (wav_ && !wav_->finish(error_)) return false;
    for (frontend::OutputFile* f : {&raw_, &frameLog_, &oplLog_}) {
        if (f->isOpen() && !f->finish(error_)) return false;
    }
    return options_.pngDir.empty() || pngs_.finish(error_);
}

void CaptureRun::discardOutputs() {
    raw_.discard();
    frameLog_.discard();
    oplLog_.discard();
    wav_.reset();  // an uncommitted writer removes its temporary
    video_.abort();
    pngs_.discard();
}

int CaptureRun::run() {
    if (!resolveTargets()) {
        report(error_);
        return 2;
    }
    if (const int status = openOutputs(); status != 0) {
        if (frontend::interrupted()) return endForInterrupt();  // a FIFO that nobody came to read
        report(error_);
        discardOutputs();
        return status;
    }
    runShow();
    if (frontend::interrupted()) return endForInterrupt();
    const bool finished = error_.empty() && finishOutputs();
    // A signal may also show as a failed write to a stream or a killed ffmpeg.
    if (frontend::interrupted()) return endForInterrupt();
    // Renames only, after all the long work: a signal that comes now waits
    // until every output is in place, or every old file is back.
    std::vector<frontend::Placeable*> outputs;
    if (!options_.videoPath.empty()) outputs.push_back(&video_);
    if (wav_) outputs.push_back(wav_.get());
    for (frontend::OutputFile* f : {&raw_, &frameLog_, &oplLog_}) {
        if (f->isOpen()) outputs.push_back(f);
    }
    if (!options_.pngDir.empty()) outputs.push_back(&pngs_);
    if (!finished || !frontend::placeAll(outputs, error_)) {
        progress_.endLine();
        report(error_);
        discardOutputs();
        return 1;
    }
    return 0;
}

}  // namespace

int shownMessageLine(int currentLineAfter, int lastLine) {
    if (lastLine < 0) return 0;  // no line at all: the tables' zeroed line 0 is shown
    return currentLineAfter == 0 ? lastLine : currentLineAfter - 1;
}

int runCapture(const CaptureOptions& options, std::span<const uint8_t> content) {
    frontend::catchInterrupts();
    // A dead ffmpeg or a reader gone away shows as a failed write, not as a
    // silent death that leaves the temporaries behind.
    signal(SIGPIPE, SIG_IGN);
    try {
        CaptureRun run(options, content);
        return run.run();
    } catch (const std::exception& e) {
        report(e.what());
        return 1;
    }
}

}  // namespace intro_capture
