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

// Across an area that is a whole multiple of the picture's width, the
// area's pixels are the picture's own, each repeated (the sharp step alone,
// nothing to blend), and X Render's nearest filter repeats them exactly when
// its 16.16 fixed-point step lands every pixel on its own: the rows are then
// written at the picture's width and the server repeats them across. The
// width written for an area `areaWidth` wide: the picture's or the area's.
int widthBeforeServerRepeat(int areaWidth);

// Whether Render's nearest scale by XDoubleToFixed(1 / factor), as it steps
// from pixel centres in 16.16 fixed point, samples pixel o / factor for
// every output pixel o of `size`.
bool nearestRepeatIsExact(int size, int factor);

// The source pixel Render's nearest filter samples for output pixel o when
// it scales `sourceSize` pixels to `outputSize` (the transform's entry
// XDoubleToFixed(sourceSize / outputSize), stepped from pixel centres in
// 16.16 fixed point; the first centre's product rounded down or up).
int renderNearestSample(int o, int outputSize, int sourceSize, bool firstRoundedUp);

// Whether the server, scaling the picture's 200 rows to the area's height
// with the nearest filter, lands every output row that is one source row in
// the sharp scaler's picture (not a blend of two) on that row: it can then
// repeat those rows while the blended ones come from here.
bool serverRepeatsSourceRows(int areaHeight);

}  // namespace intro
