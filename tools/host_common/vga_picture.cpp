#include "tools/host_common/vga_picture.h"

#include <algorithm>

namespace frontend {

Palette8 paletteFromDac(const host::PcMachine::Dac& dac) {
    Palette8 palette{};
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = {widenDacComponent(dac[i][0]), widenDacComponent(dac[i][1]),
                      widenDacComponent(dac[i][2])};
    }
    return palette;
}

void upscaleIndices(const uint8_t* indices, int scaleX, int scaleY, std::vector<uint8_t>& out) {
    const size_t outWidth = size_t(kVgaWidth) * scaleX;
    out.resize(outWidth * kVgaHeight * scaleY);
    uint8_t* row = out.data();
    for (int y = 0; y < kVgaHeight; ++y) {
        const uint8_t* source = indices + y * kVgaWidth;
        uint8_t* first = row;
        for (int x = 0; x < kVgaWidth; ++x) {
            for (int k = 0; k < scaleX; ++k) *row++ = source[x];
        }
        for (int k = 1; k < scaleY; ++k, row += outWidth) {
            std::copy(first, first + outWidth, row);
        }
    }
}

void indicesToRgb(const uint8_t* indices, size_t count, const Palette8& palette, uint8_t* rgb) {
    for (size_t i = 0; i < count; ++i) {
        const Rgb8 c = palette[indices[i]];
        rgb[3 * i] = c.red;
        rgb[3 * i + 1] = c.green;
        rgb[3 * i + 2] = c.blue;
    }
}

}  // namespace frontend
