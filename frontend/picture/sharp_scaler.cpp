#include "frontend/picture/sharp_scaler.h"

#include <string.h>

namespace frontend {

namespace {

// Two pixels mixed channel by channel: (a * (256 - w) + b * w + 128) / 256.
// Red and blue go through the low lanes, green and alpha through the high.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t redBlue = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t greenAlpha = ((((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u)) &
                                0xFF00FF00u;
    return redBlue | greenAlpha;
}

typedef uint32_t Pixels8 __attribute__((vector_size(32)));

// Two rows mixed byte by byte, which vectorizes to 16-bit lanes: the same
// sums as blend().
void blendRows(const uint32_t* first, const uint32_t* second, uint32_t weight, uint32_t* out, size_t bytes) {
    const auto* a = reinterpret_cast<const uint8_t*>(first);
    const auto* b = reinterpret_cast<const uint8_t*>(second);
    auto* to = reinterpret_cast<uint8_t*>(out);
    const uint16_t w = uint16_t(weight), v = uint16_t(256 - weight);
    for (size_t i = 0; i < bytes; ++i) to[i] = uint8_t((a[i] * v + b[i] * w + 128) >> 8);
}

}  // namespace

SharpScaler::Tap SharpScaler::tapFor(int o, int outputSize, int sourceSize) {
    const int factor = (outputSize + sourceSize - 1) / sourceSize;  // at least 1: outputSize >= 1
    const int upscaled = sourceSize * factor;
    // In 1/65536 of an upscaled pixel: exact for every size up to kMaxSide.
    const int64_t position = ((2 * int64_t(o) + 1) * upscaled * 65536) / (2 * int64_t(outputSize)) - 32768;
    const int64_t clamped = position < 0                               ? 0
                            : position > int64_t(upscaled - 1) * 65536 ? int64_t(upscaled - 1) * 65536
                                                                       : position;
    const int i0 = int(clamped >> 16);
    const int i1 = i0 + 1 < upscaled ? i0 + 1 : i0;
    Tap tap{uint16_t(i0 / factor), uint16_t(i1 / factor), 0};
    if (tap.second != tap.first) tap.weight = uint16_t(((clamped & 0xFFFF) * 256 + 32768) >> 16);
    if (tap.weight == 0) tap.second = tap.first;
    if (tap.weight == 256) tap = {tap.second, tap.second, 0};
    return tap;
}

bool SharpScaler::resize(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
    width_ = width;
    height_ = height;
    columnRuns_.clear();
    for (int x = 0; x < width; ++x) {
        const Tap tap = tapFor(x, width, kVgaWidth);
        ColumnRun* last = columnRuns_.empty() ? nullptr : &columnRuns_.back();
        if (last && last->tap.first == tap.first && last->tap.second == tap.second &&
            last->tap.weight == tap.weight) {
            ++last->count;
        } else {
            columnRuns_.push_back({tap, 1});
        }
    }
    rows_.resize(size_t(height));
    mixes_.clear();
    for (int y = 0; y < height; ++y) {
        const Tap tap = rows_[size_t(y)] = tapFor(y, height, kVgaHeight);
        if (tap.weight != 0) mixes_.push_back({tap.first, tap.second, tap.weight, uint16_t(y)});
    }
    for (auto& row : cache_) row.resize(size_t(width) + kRowSlack);
    cachedRow_[0] = cachedRow_[1] = -1;
    return true;
}

void SharpScaler::rowAcross(const uint8_t* source, const uint32_t* palette, uint32_t* out) const {
    if (width_ == kVgaWidth) {
        // Column for column (a row the server repeats across): the row
        // through the palette and nothing else.
        for (int x = 0; x < kVgaWidth; ++x) out[x] = palette[source[x]];
        return;
    }
    for (const ColumnRun& run : columnRuns_) {
        const uint32_t first = palette[source[run.tap.first]];
        const uint32_t pixel = run.tap.weight ? blend(first, palette[source[run.tap.second]], run.tap.weight)
                                              : first;
        // Eight at a time, past the run's end if need be (the next run or
        // the row's slack takes the rest): most runs are a few pixels, of a
        // count the vectorizer cannot know.
        const Pixels8 eight = Pixels8{} + pixel;
        for (int i = 0; i < run.count; i += 8) memcpy(out + i, &eight, sizeof eight);
        out += run.count;
    }
}

const uint32_t* SharpScaler::scaledRow(int sourceRow, const uint8_t* indices, const uint32_t* palette) {
    for (int k = 0; k < 2; ++k) {
        if (cachedRow_[k] == sourceRow) return cache_[k].data();
    }
    // Rows are asked for top to bottom: the older slot goes.
    const int k = cachedRow_[0] < cachedRow_[1] ? 0 : 1;
    cachedRow_[k] = sourceRow;
    rowAcross(indices + sourceRow * kVgaWidth, palette, cache_[k].data());
    return cache_[k].data();
}

void SharpScaler::scale(const uint8_t* indices, const uint32_t* palette, uint32_t* out) {
    cachedRow_[0] = cachedRow_[1] = -1;  // a new picture
    const size_t rowBytes = size_t(width_) * sizeof(uint32_t);
    for (int y = 0; y < height_; ++y, out += width_) {
        const Tap& tap = rows_[size_t(y)];
        const uint32_t* first = scaledRow(tap.first, indices, palette);
        if (tap.weight == 0) {
            memcpy(out, first, rowBytes);
            continue;
        }
        blendRows(first, scaledRow(tap.second, indices, palette), tap.weight, out, rowBytes);
    }
}

void SharpScaler::scaleInParts(const uint8_t* indices, const PixelPalette& pixelPalette, uint32_t* rowsAcross,
                               uint32_t* blendedRows) {
    const size_t width = size_t(width_);
    if (width_ == kVgaWidth) {
        // Column for column: the rows through the palette, and each blended
        // row straight from its two rows of indices.
        indicesAndMixedRowsToPixels(indices, width, kVgaHeight, mixes_.data(), mixes_.size(), pixelPalette,
                                    rowsAcross, blendedRows);
        return;
    }
    const uint32_t* palette = pixelPalette.data();
    // Each row may run past its end into the next, written after it; the
    // last goes through the cache, as nothing follows it to take the slack.
    for (int row = 0; row + 1 < kVgaHeight; ++row)
        rowAcross(indices + row * kVgaWidth, palette, rowsAcross + row * width);
    rowAcross(indices + (kVgaHeight - 1) * kVgaWidth, palette, cache_[0].data());
    cachedRow_[0] = cachedRow_[1] = -1;
    memcpy(rowsAcross + (kVgaHeight - 1) * width, cache_[0].data(), width * sizeof(uint32_t));
    for (const RowMix& mix : mixes_) {
        blendRows(rowsAcross + mix.first * width, rowsAcross + mix.second * width, mix.weight,
                  blendedRows + mix.out * width, width * sizeof(uint32_t));
    }
}

}  // namespace frontend
