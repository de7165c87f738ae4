// The picture at any size with sharp pixels: what a whole-number nearest
// upscale (the smallest factors that cover the area, as the native window
// uses) followed by a bilinear step down to the area gives, computed in one
// pass straight into the area's pixels, so the browser only copies them.
//
// Bilinear sampling as graphics hardware does it: output pixel o samples the
// upscaled picture at (o + 0.5) * upscaled / area - 0.5. Inside a block of
// the upscale every sample is the block's own colour; only at a block's edge
// do two neighbours mix, so a row or a column is either one source pixel or
// a blend of two, with a weight per row and per column.
#pragma once

#include <stdint.h>

#include <vector>

#include "frontend/picture/vga_picture.h"

namespace frontend {

class SharpScaler {
public:
    // The area in device pixels (at least 1 x 1). Returns false, leaving the
    // scaler as it was, for an area outside 1..kMaxSide.
    bool resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // 320 x 200 palette indices through 256 pixels (4 bytes each: red, green,
    // blue, alpha) into width x height pixels, rows top to bottom.
    void scale(const uint8_t* indices, const uint32_t* palette, uint32_t* out);

    // The same picture in two parts, for a presenter whose display server
    // repeats rows for it: each source row scaled across once, into
    // `rowsAcross` (width x kVgaHeight), and each output row that blends two
    // source rows, at its own row of `blendedRows` (width x height; the
    // other rows are left as they were). Output row y is then row
    // rowTap(y).first of rowsAcross wherever rowTap(y).weight is 0.
    void scaleInParts(const uint8_t* indices, const PixelPalette& palette, uint32_t* rowsAcross,
                      uint32_t* blendedRows);
    static constexpr int kMaxSide = 16384;

    // Where output pixel `o` of `outputSize` samples `sourceSize` pixels
    // upscaled by the smallest whole factor that covers the output.
    struct Tap {
        uint16_t first;   // source pixel
        uint16_t second;  // its neighbour in the blend (== first when none)
        uint16_t weight;  // of `second`, 0..256
    };
    static Tap tapFor(int o, int outputSize, int sourceSize);
    // Output row y's tap, for the size set by resize().
    const Tap& rowTap(int y) const { return rows_[size_t(y)]; }
    // Whether any output row blends two source rows.
    bool blendsRows() const { return !mixes_.empty(); }

private:
    // Output columns that take the same tap, side by side: most of a row is
    // runs of one source pixel with a blended column between them.
    struct ColumnRun {
        Tap tap;
        uint16_t count;
    };
    const uint32_t* scaledRow(int sourceRow, const uint8_t* indices, const uint32_t* palette);
    // Source row `source` across into `out`, which has kRowSlack pixels of
    // room after the row.
    void rowAcross(const uint8_t* source, const uint32_t* palette, uint32_t* out) const;

    int width_ = 0;
    int height_ = 0;
    std::vector<ColumnRun> columnRuns_;
    std::vector<Tap> rows_;
    std::vector<RowMix> mixes_;  // the blended rows, for scaleInParts
    // Source rows scaled across, the last two asked for.
    static constexpr size_t kRowSlack = 8;  // pixels a run may write past the row
    std::vector<uint32_t> cache_[2];
    int cachedRow_[2] = {-1, -1};
};

}  // namespace frontend
