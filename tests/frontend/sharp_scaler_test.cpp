// The one-pass sharp scaler against the two steps it stands for: a nearest
// upscale by whole factors, then bilinear sampling down to the area.
#include "frontend/picture/sharp_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using frontend::kVgaHeight;
using frontend::kVgaWidth;

// Bilinear sampling of the upscaled picture, in doubles, one channel at a time.
std::vector<uint32_t> twoSteps(const std::vector<uint8_t>& indices, const uint32_t* palette, int width, int height) {
    const int fx = (width + kVgaWidth - 1) / kVgaWidth;
    const int fy = (height + kVgaHeight - 1) / kVgaHeight;
    const int upW = kVgaWidth * fx, upH = kVgaHeight * fy;
    auto upscaled = [&](int x, int y) { return palette[indices[(y / fy) * kVgaWidth + x / fx]]; };
    auto axis = [](int o, int out, int up, int& i0, int& i1, double& t) {
        double u = (o + 0.5) * up / out - 0.5;
        u = std::fmin(std::fmax(u, 0.0), up - 1.0);
        i0 = int(u);
        i1 = std::min(i0 + 1, up - 1);
        t = u - i0;
    };
    std::vector<uint32_t> out(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        int y0, y1;
        double ty;
        axis(y, height, upH, y0, y1, ty);
        for (int x = 0; x < width; ++x) {
            int x0, x1;
            double tx;
            axis(x, width, upW, x0, x1, tx);
            uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto c = [&](int px, int py) { return double((upscaled(px, py) >> shift) & 0xFF); };
                const double top = c(x0, y0) * (1 - tx) + c(x1, y0) * tx;
                const double bottom = c(x0, y1) * (1 - tx) + c(x1, y1) * tx;
                pixel |= uint32_t(std::lround(top * (1 - ty) + bottom * ty)) << shift;
            }
            out[size_t(y) * width + x] = pixel;
        }
    }
    return out;
}

TEST(SharpScaler, IsTheNearestUpscaleThenTheBilinearStep) {
    // Every index in single-pixel detail; a palette whose neighbours differ in
    // every channel, so a wrong weight or a swapped channel shows.
    std::vector<uint8_t> indices(kVgaWidth * kVgaHeight);
    for (int i = 0; i < kVgaWidth * kVgaHeight; ++i) indices[size_t(i)] = uint8_t((i * 37) ^ (i / kVgaWidth));
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | ((i * 73) & 0xFF) << 16 | ((255 - i) << 8) | ((i * 29) & 0xFF);

    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {
        {"the picture's own size", 320, 200},         {"exact 4:3 at 5 x 6", 1600, 1200},
        {"the page in a 1280x960 window", 1238, 928}, {"just above a whole factor", 641, 401},
        {"smaller than the picture", 160, 120},       {"one pixel", 1, 1},
    };
    for (const Case& c : cases) {
        frontend::SharpScaler scaler;
        ASSERT_TRUE(scaler.resize(c.width, c.height)) << c.name;
        std::vector<uint32_t> out(size_t(c.width) * c.height);
        scaler.scale(indices.data(), palette, out.data());
        const std::vector<uint32_t> expected = twoSteps(indices, palette, c.width, c.height);
        int worst = 0, unblendedWrong = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            for (int shift = 0; shift < 32; shift += 8) {
                worst = std::max(worst,
                                 std::abs(int((out[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF)));
            }
            // Where neither direction blends, the pixel is its source pixel, exactly.
            const int x = int(i % size_t(c.width)), y = int(i / size_t(c.width));
            const bool blends = frontend::SharpScaler::tapFor(x, c.width, kVgaWidth).weight ||
                                frontend::SharpScaler::tapFor(y, c.height, kVgaHeight).weight;
            unblendedWrong += !blends && out[i] != expected[i];
        }
        // 8-bit weights and a rounding after each direction: a level at most.
        EXPECT_LE(worst, 1) << c.name;
        EXPECT_EQ(unblendedWrong, 0) << c.name;
    }
}

TEST(SharpScaler, InPartsIsTheSamePicture) {
    // The rows across and the blended rows, put together as the X server
    // does (each one-row output row from its row across), against scale():
    // 320 across (the byte-shuffle form where the processor has it), other
    // widths (the plain loops), a height with no blended row; alpha that
    // differs between entries, so the mix of every byte counts.
    std::vector<uint8_t> indices(kVgaWidth * kVgaHeight);
    for (int i = 0; i < kVgaWidth * kVgaHeight; ++i) indices[size_t(i)] = uint8_t((i * 37) ^ (i / kVgaWidth));
    frontend::PixelPalette palette;
    for (uint32_t i = 0; i < 256; ++i) palette[i] = (i * 0x9E3779B9u) ^ (i << 7);
    frontend::PixelPalette opaque = palette;
    for (uint32_t& entry : opaque) entry |= 0xFF000000u;
    struct Case {
        int width, height;
        const frontend::PixelPalette* palette;
    };
    const Case cases[] = {{320, 960, &palette},  {320, 960, &opaque},   {320, 1200, &palette},
                          {1000, 750, &palette}, {1440, 1080, &opaque}, {320, 201, &palette}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        frontend::SharpScaler scaler;
        ASSERT_TRUE(scaler.resize(c.width, c.height));
        const size_t width = size_t(c.width);
        // 64-byte aligned, as the shared image is, so the fast form streams.
        std::vector<uint32_t> store(width * (kVgaHeight + size_t(c.height)) + 16);
        uint32_t* across = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(store.data()) + 63) &
                                                       ~uintptr_t(63));
        uint32_t* blended = across + width * kVgaHeight;
        std::vector<uint32_t> whole(width * size_t(c.height));
        scaler.scale(indices.data(), c.palette->data(), whole.data());
        scaler.scaleInParts(indices.data(), *c.palette, across, blended);
        int wrongRows = 0;
        for (int y = 0; y < c.height; ++y) {
            const auto& tap = scaler.rowTap(y);
            const uint32_t* row = tap.weight == 0 ? across + tap.first * width : blended + size_t(y) * width;
            wrongRows += !std::equal(row, row + width, whole.data() + size_t(y) * width);
        }
        EXPECT_EQ(wrongRows, 0);
    }
}

TEST(SharpScaler, InsideABlockEveryPixelIsItsSourcePixel) {
    // At 4 x 5 into 1238 x 928 most taps take one source pixel whole; those
    // that blend sit at block edges and blend neighbours only.
    for (int o = 0; o < 1238; ++o) {
        const auto tap = frontend::SharpScaler::tapFor(o, 1238, kVgaWidth);
        EXPECT_LE(tap.first, tap.second) << o;
        EXPECT_LE(tap.second - tap.first, 1) << o;
        EXPECT_LT(tap.weight, 256) << o;
        EXPECT_EQ(tap.weight == 0, tap.first == tap.second) << o;
    }
    EXPECT_EQ(frontend::SharpScaler::tapFor(0, 1238, kVgaWidth).first, 0);
    EXPECT_EQ(frontend::SharpScaler::tapFor(1237, 1238, kVgaWidth).first, kVgaWidth - 1);
}

TEST(SharpScaler, RefusesAreasItCannotHold) {
    frontend::SharpScaler scaler;
    ASSERT_TRUE(scaler.resize(640, 480));
    for (auto [w, h] : {std::pair{0, 480}, {640, -1}, {frontend::SharpScaler::kMaxSide + 1, 10}}) {
        EXPECT_FALSE(scaler.resize(w, h)) << w << "x" << h;
    }
    EXPECT_EQ(scaler.width(), 640);
    EXPECT_EQ(scaler.height(), 480);
}

}  // namespace
