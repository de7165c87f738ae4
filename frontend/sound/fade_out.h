// The end of a recording: a file that stops mid-chord at full level ends on
// a click, so the last samples are held back until the end is known and then
// ramped down to silence.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace frontend {

constexpr uint32_t kFadeOutMilliseconds = 20;

// Samples for the fade at a rate: 20 ms, rounded to whole samples.
size_t fadeOutSamples(uint32_t rateHz);

class FadeOut {
public:
    explicit FadeOut(size_t rampSamples) : rampSamples_(rampSamples) {}

    // Appends to `out` every sample that is sure not to be among the last
    // `rampSamples`; keeps the rest.
    void process(const int16_t* samples, size_t count, std::vector<int16_t>& out);
    // Appends the kept samples, ramped from full level down to silence (a
    // half cosine, so the level also leaves and reaches its ends smoothly;
    // the last sample is 0). A recording shorter than the ramp fades all of it.
    void finish(std::vector<int16_t>& out);

private:
    size_t rampSamples_;
    std::vector<int16_t> held_;
};

}  // namespace frontend
