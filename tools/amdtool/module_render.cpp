/*
 * Renders a module to a WAV file by running the player on a host-side PC machine and collecting
 * the samples it produces. renderModule makes the machine current, starts the music, then advances
 * the machine in steps of clock ticks; each step hands its samples through a sink to WavOutput.
 * WavOutput exists in two forms, chosen at compile time, with the same append and commit, and both
 * report trouble as FileError. commit must come last, as it is what completes the file.
 */
#include "tools/amdtool/module_render.h"

#include <cmath>
#include <iostream>
#include <memory>

#include "music/amd_module.h"
#include "music/timer_service.h"
#include "platform/host/pc_machine.h"
#include "tools/amdtool/file_io.h"
#if AMDTOOL_WAV_THROUGH_TOOLS_COMMON
#include "tools/common/wav_writer.h"
#else
#include "tools/host_common/wav_stream.h"
#endif

namespace amdtool {

namespace {
constexpr uint32_t kChipRateHz = 49716;        // 3 579 545 Hz / 72, rounded for the header
constexpr double kProgressEverySeconds = 60.0;  // of rendered sound, for long renders
}

namespace {

#if AMDTOOL_WAV_THROUGH_TOOLS_COMMON
// The tools' WAV writer: atomic, fixed gain.
class WavOutput {
public:
    // A function try block, because writer_ is constructed before the body runs and a try inside
    // the body could not catch what it throws.
    explicit WavOutput(const std::string& path) try : writer_(path, 1, kChipRateHz) {
    } catch (const tools::WavError& e) {
        throw FileError(e.what());
    }
    void append(const int16_t* samples, size_t count) {
        try {
            writer_.write(samples, count);
        } catch (const tools::WavError& e) {
            throw FileError(e.what());
        }
    }
    void commit() {
        try {
            writer_.commit();
        } catch (const tools::WavError& e) {
            throw FileError(e.what());
        }
    }

private:
    tools::WavWriter writer_;
};
#else
// Same interface over a stream that reports failure by return value, so each result is checked
// here and turned into an exception.
class WavOutput {
public:
    explicit WavOutput(const std::string& path) : path_(path) {
        std::string error;
        if (!stream_.open(path, kChipRateHz, error)) throw FileError(error);
    }
    // Runs when rendering ends early by an exception, and also after a successful commit, so it
    // relies on discard() leaving a committed file in place. It does not run when the constructor
    // itself throws.
    ~WavOutput() { stream_.discard(); }
    void append(const int16_t* samples, size_t count) {
        if (!stream_.append(samples, count)) throw FileError("cannot write " + path_);
    }
    void commit() {
        std::string error;
        if (!stream_.commit(error)) throw FileError(error);
    }

private:
    std::string path_;
    frontend::WavStream stream_;
};
#endif

}  // namespace

void renderModule(std::span<const uint8_t> module, double seconds, const std::string& wavPath) {
    host::PcMachine machine({.synthPresent = true});
    machine.makeCurrent();
    // The size is held in 16 bits, so the module must be at most 65535 bytes long.
    const AmdModule amd{module.data(), uint16_t(module.size())};
    auto state = std::make_unique<PlayerState>();
    WavOutput wav(wavPath);
    const auto sink = [&](const int16_t* samples, size_t count) { wav.append(samples, count); };
    startMusic(amd, *state, 0);
    // Counting whole clocks keeps the loop exact; adding up fractions of seconds would drift.
    const uint64_t totalClocks = uint64_t(std::llround(seconds * host::kPitClockHz));
    const uint64_t stepClocks = uint64_t(kProgressEverySeconds * host::kPitClockHz);
    const bool showProgress = seconds > 2 * kProgressEverySeconds;
    for (uint64_t done = 0; done < totalClocks;) {
        // The last step takes what remains: 150 seconds run as 60, 60 and 30.
        const uint64_t step = std::min(stepClocks, totalClocks - done);
        machine.advance(step, sink);
        done += step;
        if (showProgress) {
            std::cerr << "amdtool: rendered " << done / host::kPitClockHz << " of " << uint64_t(seconds) << " s\n";
        }
    }
    stopMusic();
    wav.commit();
}

}  // namespace amdtool
