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

struct Size {
    int width, height;
    bool operator==(const Size&) const = default;
};

// Along a side that is a whole multiple of the picture's, the area's pixels
// are the picture's own, each repeated (the sharp step alone, nothing to
// blend), and X Render's nearest filter repeats them exactly when its 16.16
// fixed-point step lands every pixel on its own: the picture is then written
// at its own size along that side and the server repeats it. The size of
// what is written for `area`: the picture's along such sides, the area's
// along the others.
Size sizeBeforeServerRepeat(const Rect& area);

// Whether Render's nearest scale by XDoubleToFixed(1 / factor), as it steps
// from pixel centres in 16.16 fixed point, samples pixel o / factor for
// every output pixel o of `size`.
bool nearestRepeatIsExact(int size, int factor);

}  // namespace intro
