// Palettized PNGs of the VGA screen.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "frontend/picture/vga_picture.h"

namespace frontend {

struct PngImage {
    const uint8_t* indices;  // width x height palette indices, row-major
    int width;
    int height;
    const Palette8* palette;
    // Pixel shape for the pHYs chunk: a pixel `pixelWidth` units wide and
    // `pixelHeight` units tall (PNG stores the inverse, pixels per unit).
    PixelAspect pixelAspect;
};

// Writes `image` to `path` (a file appears whole or not at all). On failure
// `error` says why.
bool writePalettedPng(const std::string& path, const PngImage& image, std::string& error);
// Writes `image` into an open `file` (inside a folder that is itself a
// temporary); `name` is for the message. The caller closes the file.
bool writePalettedPng(FILE* file, const std::string& name, const PngImage& image, std::string& error);

}  // namespace frontend
