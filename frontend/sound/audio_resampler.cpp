/*
 * Converts mono 16-bit samples along one of two paths. If the wanted rate is the chip's own,
 * process() only takes each sample to float and back; otherwise process() and finish() both go
 * through run(), which appends to the caller's vector. The filter's state carries over between
 * calls, so blocks must come in order, with finish() after the last.
 */
#include "frontend/sound/audio_resampler.h"

#include <samplerate.h>

#include <cmath>

namespace frontend {

FileResampler::FileResampler(uint32_t outputRateHz)
    : converts_(outputRateHz != kOplSampleRateHz), ratio_(resampleRatioFor(outputRateHz)) {
    // state_ stays null here too, but run(), which takes null for a failed start, is then never
    // reached.
    if (!converts_) return;
    int error = 0;
    state_ = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
    if (!state_) startError_ = std::string("cannot start the resampler: ") + src_strerror(error);
}

FileResampler::~FileResampler() {
    if (state_) src_delete(state_);
}

bool FileResampler::process(const int16_t* samples, size_t count, std::vector<int16_t>& out, std::string& error) {
    if (!converts_) {
        for (size_t i = 0; i < count; ++i) out.push_back(floatToPcm16(chipToFloat(samples[i])));
        return true;
    }
    input_.resize(count);
    for (size_t i = 0; i < count; ++i) input_[i] = chipToFloat(samples[i]);
    return run(input_.data(), count, false, out, error);
}

bool FileResampler::finish(std::vector<int16_t>& out, std::string& error) {
    if (!converts_) return true;
    static const float kNoInput = 0.0f;  // libsamplerate wants a pointer even for none
    return run(&kNoInput, 0, true, out, error);
}

bool FileResampler::run(const float* in, size_t count, bool endOfInput, std::vector<int16_t>& out,
                        std::string& error) {
    if (!state_) {
        error = startError_;
        return false;
    }
    // At 48000 Hz the ratio is about 0.9655, so 1000 samples get room for 965 + 4096 = 5061;
    // output beyond the room comes in another round.
    output_.resize(size_t(double(count) * ratio_) + 4096);
    for (;;) {
        SRC_DATA data{};
        data.data_in = in;
        data.input_frames = long(count);
        data.data_out = output_.data();
        data.output_frames = long(output_.size());
        data.end_of_input = endOfInput ? 1 : 0;
        data.src_ratio = ratio_;
        if (const int failure = src_process(state_, &data)) {
            error = src_strerror(failure);
            return false;
        }
        for (long i = 0; i < data.output_frames_gen; ++i) out.push_back(floatToPcm16(output_[size_t(i)]));
        in += data.input_frames_used;
        // A call may use only part of the input; the next round goes on from there.
        count -= size_t(data.input_frames_used);
        // Done when the input is used up and, at the end, the filter is empty.
        if (count == 0 && (!endOfInput || data.output_frames_gen == 0)) return true;
    }
}

}  // namespace frontend
