/*
 * Delays samples by the ramp length until the end is known; finish() must follow the last
 * process() call, or the held tail is never output.
 */
#include "frontend/sound/fade_out.h"

#include <cmath>

namespace frontend {

size_t fadeOutSamples(uint32_t rateHz) { return (size_t(rateHz) * kFadeOutMilliseconds + 500) / 1000; }

void FadeOut::process(const int16_t* samples, size_t count, std::vector<int16_t>& out) {
    held_.insert(held_.end(), samples, samples + count);
    if (held_.size() <= rampSamples_) return;
    const size_t ready = held_.size() - rampSamples_;
    out.insert(out.end(), held_.begin(), held_.begin() + long(ready));
    held_.erase(held_.begin(), held_.begin() + long(ready));
}

void FadeOut::finish(std::vector<int16_t>& out) {
    const size_t n = held_.size();
    constexpr double kPi = 3.14159265358979323846;
    for (size_t i = 0; i < n; ++i) {
        // Using i + 1 makes the last gain exactly the zero end: for n = 4 the gains are about
        // 0.85, 0.5, 0.15 and 0.
        const double gain = 0.5 * (1.0 + std::cos(kPi * double(i + 1) / double(n)));
        out.push_back(int16_t(std::lround(held_[i] * gain)));
    }
    held_.clear();
}

}  // namespace frontend
