// The window's scaler (one pass: the sharp whole-number step and the smooth
// step to the 4:3 area together) against the plain way of doing the same two
// steps, and against the floor: writing the area's bytes once.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "frontend/picture/sharp_scaler.h"

namespace {

using frontend::kVgaHeight;
using frontend::kVgaWidth;

// A picture like the show's: flames of 50 indices, and a palette.
struct Picture {
    std::vector<uint8_t> indices = std::vector<uint8_t>(kVgaWidth * kVgaHeight);
    uint32_t palette[256];
    Picture() {
        srand(1);
        for (auto& index : indices) index = uint8_t(rand() % 50);
        for (uint32_t& colour : palette) colour = 0xFF000000u | uint32_t(rand() & 0xFFFFFF);
    }
};

const Picture& picture() {
    static const Picture p;
    return p;
}

// The two steps one after the other: the nearest upscale into a picture of
// its own, then each area pixel mixed from its four neighbours there (the
// sample position in 1/256 of an upscaled pixel).
struct Sample {
    int i0, i1, t;
};
Sample sampleAt(int o, int outSize, int upSize) {
    int u = int((int64_t(2 * o + 1) * upSize * 128) / outSize) - 128;
    u = u < 0 ? 0 : u > (upSize - 1) * 256 ? (upSize - 1) * 256 : u;
    return {u >> 8, (u >> 8) + 1 < upSize ? (u >> 8) + 1 : u >> 8, u & 255};
}

void plainTwoSteps(const Picture& p, int width, int height, std::vector<uint32_t>& upscaled, uint32_t* out) {
    const int fx = (width + kVgaWidth - 1) / kVgaWidth, fy = (height + kVgaHeight - 1) / kVgaHeight;
    const int upW = kVgaWidth * fx, upH = kVgaHeight * fy;
    upscaled.resize(size_t(upW) * upH);
    for (int y = 0; y < upH; ++y) {
        for (int x = 0; x < upW; ++x)
            upscaled[size_t(y) * upW + x] = p.palette[p.indices[(y / fy) * kVgaWidth + x / fx]];
    }
    for (int y = 0; y < height; ++y) {
        const Sample sy = sampleAt(y, height, upH);
        for (int x = 0; x < width; ++x) {
            const Sample sx = sampleAt(x, width, upW);
            uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto c = [&](int px, int py) { return int((upscaled[size_t(py) * upW + px] >> shift) & 0xFF); };
                const int top = c(sx.i0, sy.i0) * (256 - sx.t) + c(sx.i1, sy.i0) * sx.t;
                const int bottom = c(sx.i0, sy.i1) * (256 - sx.t) + c(sx.i1, sy.i1) * sx.t;
                pixel |= uint32_t((top * (256 - sy.t) + bottom * sy.t + 32768) >> 16) << shift;
            }
            out[size_t(y) * width + x] = pixel;
        }
    }
}

struct Area {
    int width, height;
};
const Area kAreas[] = {{1280, 960}, {1440, 1080}};

void scalerPlain(benchmark::State& state) {
    const Area a = kAreas[state.range(0)];
    std::vector<uint32_t> upscaled, out(size_t(a.width) * a.height);
    for (auto _ : state) {
        plainTwoSteps(picture(), a.width, a.height, upscaled, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(scalerPlain)->Arg(0)->Arg(1);

void scalerProduction(benchmark::State& state) {
    const Area a = kAreas[state.range(0)];
    frontend::SharpScaler scaler;
    scaler.resize(a.width, a.height);
    std::vector<uint32_t> out(size_t(a.width) * a.height);
    for (auto _ : state) {
        scaler.scale(picture().indices.data(), picture().palette, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(scalerProduction)->Arg(0)->Arg(1);

// The X11 window's way at 1280x960 (the default window): the picture's rows
// through the palette once and the blended rows between them, 320 across,
// the server repeating the rest; against the plain two steps to that area.
void scalerInParts(benchmark::State& state) {
    frontend::SharpScaler scaler;
    scaler.resize(320, 960);
    frontend::PixelPalette palette;
    std::copy(std::begin(picture().palette), std::end(picture().palette), palette.begin());
    // 64-byte aligned, as the shared image is.
    std::vector<uint32_t> store(320 * (200 + 960) + 16);
    auto* rows = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(store.data()) + 63) & ~uintptr_t(63));
    for (auto _ : state) {
        scaler.scaleInParts(picture().indices.data(), palette, rows, rows + 320 * 200);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(scalerInParts);

// The floor: the area's bytes written once from a row in the cache.
void writeAreaOnce(benchmark::State& state) {
    const Area a = kAreas[state.range(0)];
    std::vector<uint32_t> row(size_t(a.width), 0x00102030u), out(size_t(a.width) * a.height);
    for (auto _ : state) {
        for (int y = 0; y < a.height; ++y) memcpy(&out[size_t(y) * a.width], row.data(), row.size() * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(writeAreaOnce)->Arg(0)->Arg(1);

void printRatios(const bench::RatioReporter& runs) {
    for (int i = 0; i < 2; ++i) {
        const std::string arg = "/" + std::to_string(i);
        const bench::MeasuredRun* plain = runs.find("scalerPlain" + arg);
        const bench::MeasuredRun* production = runs.find("scalerProduction" + arg);
        const bench::MeasuredRun* floor = runs.find("writeAreaOnce" + arg);
        if (!plain || !production || !floor) continue;
        std::printf(
            "\nscaler to %dx%d: %.3f ms a picture, 1/%.1f of the plain two steps' time, %.1fx the floor's "
            "(writing the area once); %.1f ms of CPU a second at 70 pictures a second\n",
            kAreas[i].width, kAreas[i].height, production->secondsPerIteration * 1e3,
            plain->secondsPerIteration / production->secondsPerIteration,
            production->secondsPerIteration / floor->secondsPerIteration, production->secondsPerIteration * 70e3);
    }

    const bench::MeasuredRun* plain = runs.find("scalerPlain/0");
    const bench::MeasuredRun* parts = runs.find("scalerInParts");
    if (plain && parts) {
        std::printf(
            "scaler in parts for the 1280x960 window (rows and blended rows, 320 across): %.3f ms a picture, 1/%.0f "
            "of the plain two steps' time; %.1f ms of CPU a second at 70 pictures a second\n",
            parts->secondsPerIteration * 1e3, plain->secondsPerIteration / parts->secondsPerIteration,
            parts->secondsPerIteration * 70e3);
    }
}

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, printRatios); }
