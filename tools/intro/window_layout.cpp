#include "tools/intro/window_layout.h"

#include <stdint.h>

#include <algorithm>

#include "tools/host_common/vga_picture.h"

namespace intro {

Rect letterbox(int outputWidth, int outputHeight) {
    using frontend::kAspectHeight;
    using frontend::kAspectWidth;
    if (outputWidth <= 0 || outputHeight <= 0) return {0, 0, 0, 0};
    int width = outputWidth;
    // Full width is tried first: 1000x600 would need height 750, so height becomes 600, width 800
    // and x 100. The products are 64-bit so they cannot overflow.
    int height = int((long long)(outputWidth)*kAspectHeight / kAspectWidth);
    if (height > outputHeight) {
        height = outputHeight;
        width = int((long long)(outputHeight)*kAspectWidth / kAspectHeight);
    }
    return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

UpscaleFactors upscaleFactorsFor(const Rect& destination, int maxTextureSize) {
    const auto factor = [&](int size, int source) {
        // Rounds up: 1000 across 320 gives 4.
        const int wanted = (size + source - 1) / source;
        return std::clamp(wanted, 1, std::max(1, maxTextureSize / source));
    };
    return {factor(destination.width, frontend::kVgaWidth), factor(destination.height, frontend::kVgaHeight)};
}

bool nearestRepeatIsExact(int size, int factor) {
    if (factor < 1) return false;
    // XDoubleToFixed truncates; the first sample, at the centre of pixel 0,
    // may be rounded either way, and every sample is then one step on, less
    // the smallest fixed-point unit before it is floored.
    const int64_t step = int64_t(65536.0 / factor);
    for (int64_t first : {step / 2, (step + 1) / 2}) {
        for (int o = 0; o < size; ++o) {
            if ((first + o * step - 1) >> 16 != o / factor) return false;
        }
    }
    return true;
}

Size sizeBeforeServerRepeat(const Rect& area) {
    const auto side = [](int size, int source) {
        return size % source == 0 && nearestRepeatIsExact(size, size / source) ? source : size;
    };
    return {side(area.width, frontend::kVgaWidth), side(area.height, frontend::kVgaHeight)};
}

}  // namespace intro
