// Real time: the audio device's callback is the timer interrupt's home. Each
// callback advances the PC model by exactly the PIT clocks of the chip
// samples it plays (24 clocks a sample, whole samples only), so machine time
// is tied to the device's sample clock with no drift. A device at the chip's
// rate takes the samples as they are; at any other rate they go through the
// resampler, which asks for them.
// Without a device, a wall-clock thread advances the machine instead, so the
// music's timer (sequencer, beat, words) keeps its tempo in silence.
#pragma once

#include <stdint.h>

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/pc_machine.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace intro {

class MachineAudio {
public:
    explicit MachineAudio(machine::PcMachine& machine) : machine_(machine) {}
    ~MachineAudio() { close(); }
    MachineAudio(const MachineAudio&) = delete;
    MachineAudio& operator=(const MachineAudio&) = delete;

    // Opens the default output device (SDL's audio subsystem must be up).
    // False, with `error`, when there is none.
    bool open(std::string& error);
    void start();
    // From now on the device plays silence and the machine stands still.
    void silence() { silenced_ = true; }
    void close();

    int deviceRateHz() const { return obtained_.freq; }
    int deviceBufferSamples() const { return obtained_.samples; }

private:
    static void onDeviceNeedsSamples(void* self, Uint8* stream, int bytes);
    static long onResamplerNeedsInput(void* self, float** data);

    machine::PcMachine& machine_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec obtained_{};
    SRC_STATE* resampler_ = nullptr;  // none while the device runs at the chip's rate
    double ratio_ = 1.0;
    std::vector<float> chipChunk_;
    std::atomic<bool> silenced_{false};
};

class WallClockTimer {
public:
    explicit WallClockTimer(machine::PcMachine& machine) : machine_(machine) {}
    ~WallClockTimer() { stop(); }
    WallClockTimer(const WallClockTimer&) = delete;
    WallClockTimer& operator=(const WallClockTimer&) = delete;

    void start();
    void stop();

private:
    void run();

    machine::PcMachine& machine_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

}  // namespace intro
