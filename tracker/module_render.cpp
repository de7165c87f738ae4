/*
 * Plays a module on the PC model and streams the sound into a WAV file. renderModule advances
 * machine time in steps, and the machine hands its samples to WavOutput, which passes them on to
 * the writer. The file's length is fixed before the first sample, and the file is committed only
 * after the whole time has been rendered without a write failure or a signal.
 */
#include "tracker/module_render.h"

#include <cmath>
#include <iostream>
#include <memory>

#include "frontend/interrupts.h"
#include "frontend/output/file_io.h"
#include "frontend/sound/wav_writer.h"
#include "machine/pc_machine.h"
#include "music/amd_module.h"
#include "music/timer_service.h"
#include "platform/pc_hardware.h"

namespace tracker {

namespace {

constexpr double kProgressEverySeconds = 60.0;  // of rendered sound, for long renders

// The tools' WAV writer (atomic, fixed gain), its failures as the tool's.
class WavOutput {
public:
    WavOutput(const frontend::OutputTarget& target, uint64_t samples) {
        std::string error;
        if (!writer_.open(target, 1, kOplSampleRateHz, frontend::WavLength::exactly(samples), error))
            throw frontend::FileError(error);
    }
    void append(const int16_t* samples, size_t count) {
        // Checked at each block of samples, so a long render can be stopped within a step.
        frontend::throwIfInterrupted();
        if (std::string error; !writer_.write(samples, count, error)) throw frontend::FileError(error);
    }
    void commit() {
        if (std::string error; !writer_.commit(error)) throw frontend::FileError(error);
    }

private:
    frontend::WavWriter writer_;
};

}  // namespace

void renderModule(std::span<const uint8_t> module, double seconds, const frontend::OutputTarget& wavTarget) {
    machine::PcMachine machine({.synthPresent = true});
    // startMusic and stopMusic are not told which machine to use, so this must come before them.
    machine.makeCurrent();
    const AmdModule amd{module.data(), uint16_t(module.size())};
    auto state = std::make_unique<PlayerState>();
    const uint64_t totalClocks = uint64_t(std::llround(seconds * machine::kPitClockHz));
    // The machine renders every whole sample up to the clock it reaches.
    WavOutput wav(wavTarget, totalClocks / machine::kPitClocksPerOplSample);
    const auto sink = [&](const int16_t* samples, size_t count) { wav.append(samples, count); };
    startMusic(amd, *state, 0);
    const uint64_t stepClocks = uint64_t(kProgressEverySeconds * machine::kPitClockHz);
    const bool showProgress = seconds > 2 * kProgressEverySeconds;
    for (uint64_t done = 0; done < totalClocks;) {
        // The last step takes what is left: 150 seconds go as 60, 60 and 30.
        const uint64_t step = std::min(stepClocks, totalClocks - done);
        machine.advance(step, sink);
        done += step;
        if (showProgress) {
            std::cerr << "amdtool: rendered " << done / machine::kPitClockHz << " of " << uint64_t(seconds)
                      << " s\n";
        }
    }
    stopMusic();
    // Catches a signal that came after the last block, before the file is committed.
    frontend::throwIfInterrupted();
    wav.commit();
}

}  // namespace tracker
