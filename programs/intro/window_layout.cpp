/*
 * Works out where the picture sits in the window and how it is enlarged. The letterboxed area sets
 * the upscale factors, rounded up so the smooth scaling afterwards need not enlarge unless the
 * texture limit cuts them. The remaining functions model the X server's nearest sampling and
 * accept its repetition only where both possible roundings pick the expected source pixel.
 */
#include "programs/intro/window_layout.h"

#include <stdint.h>

#include <algorithm>

#include "frontend/picture/sharp_scaler.h"
#include "frontend/picture/vga_picture.h"

namespace intro {

Rect letterbox(int outputWidth, int outputHeight) {
    using frontend::kAspectHeight;
    using frontend::kAspectWidth;
    if (outputWidth <= 0 || outputHeight <= 0) return {0, 0, 0, 0};
    int width = outputWidth;
    int height = int((long long)(outputWidth)*kAspectHeight / kAspectWidth);
    // Too tall at full width, so height decides: 1920x1080 first gives 1440 rows, then a 1440x1080
    // picture at x 240.
    if (height > outputHeight) {
        height = outputHeight;
        width = int((long long)(outputHeight)*kAspectWidth / kAspectHeight);
    }
    return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

UpscaleFactors upscaleFactorsFor(const Rect& destination, int maxTextureSize) {
    const auto factor = [&](int size, int source) {
        // Rounded up: 1440 columns from 320 ask for 5, not 4.
        const int wanted = (size + source - 1) / source;
        return std::clamp(wanted, 1, std::max(1, maxTextureSize / source));
    };
    return {factor(destination.width, frontend::kVgaWidth), factor(destination.height, frontend::kVgaHeight)};
}

// XDoubleToFixed truncates; the first sample, at the centre of pixel 0, may
// be rounded either way, and every sample is then one step on, less the
// smallest fixed-point unit before it is floored.
int renderNearestSample(int o, int outputSize, int sourceSize, bool firstRoundedUp) {
    const int64_t step = int64_t(double(sourceSize) / outputSize * 65536.0);
    const int64_t first = firstRoundedUp ? (step + 1) / 2 : step / 2;
    // From 320 to 640, step is 32768 and first 16384: outputs 0 and 1 take source 0, output 2
    // takes source 1.
    return int((first + o * step - 1) >> 16);
}

bool nearestRepeatIsExact(int size, int factor) {
    if (factor < 1) return false;
    for (bool up : {false, true}) {
        for (int o = 0; o < size; ++o) {
            if (renderNearestSample(o, size, size / factor, up) != o / factor) return false;
        }
    }
    return true;
}

bool serverRepeatsSourceRows(int areaHeight) {
    using frontend::kVgaHeight;
    if (areaHeight < 1 || areaHeight > frontend::SharpScaler::kMaxSide) return false;
    for (int y = 0; y < areaHeight; ++y) {
        const frontend::SharpScaler::Tap tap = frontend::SharpScaler::tapFor(y, areaHeight, kVgaHeight);
        // Rows with a nonzero weight are not compared; one mismatch among the others rejects the
        // height.
        if (tap.weight != 0) continue;
        for (bool up : {false, true}) {
            if (renderNearestSample(y, areaHeight, kVgaHeight, up) != tap.first) return false;
        }
    }
    return true;
}

int widthBeforeServerRepeat(int areaWidth) {
    using frontend::kVgaWidth;
    // A width of 960 passes and returns 320; 1000 is no multiple and stays 1000.
    const bool exact = areaWidth > 0 && areaWidth % kVgaWidth == 0 &&
                       nearestRepeatIsExact(areaWidth, areaWidth / kVgaWidth);
    return exact ? kVgaWidth : areaWidth;
}

}  // namespace intro
