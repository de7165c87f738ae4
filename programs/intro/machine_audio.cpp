#include "programs/intro/machine_audio.h"

#include <samplerate.h>

#include <chrono>
#include <cstring>

#include "frontend/sound/audio_resampler.h"

namespace intro {

namespace {

// A sound server resamples well on its own side, and SDL's dummy and disk
// devices play any rate: to those the chip's samples go out as they are.
// Straight to ALSA and the like, a rate the hardware lacks would go through
// the driver library's plain linear converter, so those get 48 kHz and our
// sinc.
constexpr int kChipRateHz = int(kOplSampleRateHz);
constexpr int kHardwareRateHz = 48000;
bool takesAnyRateWell(const char* driver) {
    if (!driver) return false;
    for (const char* name : {"pulseaudio", "pipewire", "dummy", "disk"}) {
        if (std::strcmp(driver, name) == 0) return true;
    }
    return false;
}
// About 21 ms: no crackle at normal load, little delay.
constexpr int kDeviceBufferSamples = 1024;
// Chip samples per machine step inside a callback: short, so a timer
// interrupt's register writes land close to the samples they affect.
constexpr size_t kChipChunkSamples = 128;
// Live playback: a good sinc, cheaper than the files' best one.
constexpr int kLiveConverter = SRC_SINC_MEDIUM_QUALITY;

}  // namespace

bool MachineAudio::open(std::string& error) {
    SDL_AudioSpec wanted{};
    wanted.freq = takesAnyRateWell(SDL_GetCurrentAudioDriver()) ? kChipRateHz : kHardwareRateHz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = kDeviceBufferSamples;
    wanted.callback = &MachineAudio::onDeviceNeedsSamples;
    wanted.userdata = this;
    // Whatever rate the device really runs at, the resampler goes straight to
    // it (SDL converts format and channels, never the rate a second time).
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        error = SDL_GetError();
        return false;
    }
    if (obtained_.freq == kChipRateHz) return true;
    ratio_ = frontend::resampleRatioFor(uint32_t(obtained_.freq));
    int srcError = 0;
    resampler_ = src_callback_new(&MachineAudio::onResamplerNeedsInput, kLiveConverter, 1, &srcError, this);
    if (!resampler_) {
        error = std::string("cannot start the resampler: ") + src_strerror(srcError);
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        return false;
    }
    chipChunk_.resize(kChipChunkSamples);
    return true;
}

void MachineAudio::start() {
    if (device_) SDL_PauseAudioDevice(device_, 0);
}

void MachineAudio::close() {
    if (device_) {
        SDL_CloseAudioDevice(device_);  // waits for a running callback
        device_ = 0;
    }
    if (resampler_) {
        src_delete(resampler_);
        resampler_ = nullptr;
    }
}

long MachineAudio::onResamplerNeedsInput(void* self, float** data) {
    auto& audio = *static_cast<MachineAudio*>(self);
    size_t filled = 0;
    audio.machine_.advance(kChipChunkSamples * machine::kPitClocksPerOplSample,
                           [&](const int16_t* samples, size_t count) {
                               for (size_t i = 0; i < count && filled < audio.chipChunk_.size(); ++i) {
                                   audio.chipChunk_[filled++] = frontend::chipToFloat(samples[i]);
                               }
                           });
    *data = audio.chipChunk_.data();
    return long(filled);
}

void MachineAudio::onDeviceNeedsSamples(void* self, Uint8* stream, int bytes) {
    auto& audio = *static_cast<MachineAudio*>(self);
    auto* out = reinterpret_cast<float*>(stream);
    const long wanted = long(size_t(bytes) / sizeof(float));
    long produced = 0;
    if (!audio.silenced_ && !audio.resampler_) {
        // One reference captured: the sink stays inside std::function's own
        // storage, with no allocation in the audio thread.
        struct Fill {
            float* out;
            long produced;
            long wanted;
        } fill{out, 0, wanted};
        audio.machine_.advance(uint64_t(wanted) * machine::kPitClocksPerOplSample,
                               [&fill](const int16_t* samples, size_t count) {
                                   for (size_t i = 0; i < count && fill.produced < fill.wanted; ++i) {
                                       fill.out[fill.produced++] = frontend::chipToFloat(samples[i]);
                                   }
                               });
        produced = fill.produced;
    } else if (!audio.silenced_) {
        while (produced < wanted) {
            const long n = src_callback_read(audio.resampler_, audio.ratio_, wanted - produced, out + produced);
            if (n <= 0) break;
            produced += n;
        }
    }
    std::memset(out + produced, 0, size_t(wanted - produced) * sizeof(float));
}

void WallClockTimer::start() {
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void WallClockTimer::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WallClockTimer::run() {
    using Clock = std::chrono::steady_clock;
    // Every 2 ms, well under the fastest timer period the song uses (20 ms).
    constexpr auto kStep = std::chrono::milliseconds(2);
    const auto start = Clock::now();
    uint64_t doneClocks = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kStep, [this] { return stopping_; })) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        const uint64_t target = uint64_t((unsigned __int128)(elapsed)*machine::kPitClockHz / 1000000000u);
        lock.unlock();
        machine_.advance(target - doneClocks);
        doneClocks = target;
        lock.lock();
    }
}

}  // namespace intro
