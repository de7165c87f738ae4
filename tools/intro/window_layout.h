// Where the 4:3 picture goes in a window of any size: pure arithmetic.
#pragma once

namespace intro {

struct Rect {
    int x, y, width, height;
    bool operator==(const Rect&) const = default;
};

// The largest rectangle of the picture's 4:3 aspect centred in the output;
// the rest stays black.
Rect letterbox(int outputWidth, int outputHeight);

struct UpscaleFactors {
    int x, y;
    bool operator==(const UpscaleFactors&) const = default;
};

// Whole factors for the sharp (nearest) step: the smallest that cover the
// destination in each direction, so the smooth step only ever shrinks a
// little; at least 1, and no wider or taller than `maxTextureSize`.
UpscaleFactors upscaleFactorsFor(const Rect& destination, int maxTextureSize);

}  // namespace intro
