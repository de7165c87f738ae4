#include "tools/amdtool/module_render.h"

#include <cmath>
#include <iostream>
#include <memory>

#include "music/amd_module.h"
#include "music/timer_service.h"
#include "platform/host/pc_machine.h"
#include "tools/amdtool/file_io.h"
#include "tools/host_common/wav_stream.h"

namespace amdtool {

namespace {
constexpr uint32_t kChipRateHz = 49716;        // 3 579 545 Hz / 72, rounded for the header
constexpr double kProgressEverySeconds = 60.0;  // of rendered sound, for long renders
}

void renderModule(std::span<const uint8_t> module, double seconds, const std::string& wavPath) {
    host::PcMachine machine({.synthPresent = true});
    machine.makeCurrent();
    const AmdModule amd{module.data(), uint16_t(module.size())};
    auto state = std::make_unique<PlayerState>();
    frontend::WavStream wav;
    std::string error;
    if (!wav.open(wavPath, kChipRateHz, error)) throw FileError(error);
    bool written = true;
    const auto sink = [&](const int16_t* samples, size_t count) { written = written && wav.append(samples, count); };
    startMusic(amd, *state, 0);
    const uint64_t totalClocks = uint64_t(std::llround(seconds * host::kPitClockHz));
    const uint64_t stepClocks = uint64_t(kProgressEverySeconds * host::kPitClockHz);
    const bool showProgress = seconds > 2 * kProgressEverySeconds;
    for (uint64_t done = 0; done < totalClocks && written;) {
        const uint64_t step = std::min(stepClocks, totalClocks - done);
        machine.advance(step, sink);
        done += step;
        if (showProgress) {
            std::cerr << "amdtool: rendered " << done / host::kPitClockHz << " of " << uint64_t(seconds) << " s\n";
        }
    }
    stopMusic();
    if (!written) {
        wav.discard();
        throw FileError("cannot write " + wavPath);
    }
    if (!wav.commit(error)) throw FileError(error);
}

}  // namespace amdtool
