#include "tools/intro/window_layout.h"

#include <algorithm>

#include "tools/host_common/vga_picture.h"

namespace intro {

Rect letterbox(int outputWidth, int outputHeight) {
    using frontend::kAspectHeight;
    using frontend::kAspectWidth;
    if (outputWidth <= 0 || outputHeight <= 0) return {0, 0, 0, 0};
    int width = outputWidth;
    int height = int((long long)(outputWidth)*kAspectHeight / kAspectWidth);
    if (height > outputHeight) {
        height = outputHeight;
        width = int((long long)(outputHeight)*kAspectWidth / kAspectHeight);
    }
    return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

UpscaleFactors upscaleFactorsFor(const Rect& destination, int maxTextureSize) {
    const auto factor = [&](int size, int source) {
        const int wanted = (size + source - 1) / source;
        return std::clamp(wanted, 1, std::max(1, maxTextureSize / source));
    };
    return {factor(destination.width, frontend::kVgaWidth), factor(destination.height, frontend::kVgaHeight)};
}

}  // namespace intro
