#include "frontend/picture/png_writer.h"

#include <errno.h>
#include <png.h>

#include "frontend/output/output_file.h"

namespace frontend {

namespace {

struct PngFailure {
    std::string message;
};

void onPngError(png_structp png, png_const_charp message) {
    static_cast<PngFailure*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Everything libpng does happens between its setjmp and here; no C++ object
// with a destructor lives in this frame.
bool encode(FILE* file, const PngImage& image, PngFailure& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (!png) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (failure.message.empty()) failure.message = "out of memory";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        const Rgb8 c = (*image.palette)[i];
        colours[i] = {c.red, c.green, c.blue};
    }
    png_set_PLTE(png, info, colours, 256);
    // Pixels per unit is the inverse of the pixel's size: a 5-wide, 6-tall
    // pixel is 6 per unit across and 5 per unit down.
    png_set_pHYs(png, info, png_uint_32(image.pixelAspect.height), png_uint_32(image.pixelAspect.width),
                 PNG_RESOLUTION_UNKNOWN);
    // Filtering does not help palette indices; it only costs time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.indices + size_t(y) * image.width);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePalettedPng(FILE* file, const std::string& name, const PngImage& image, std::string& error) {
    PngFailure failure;
    errno = 0;
    if (encode(file, image, failure)) return true;
    const int reason = errno;
    error = ferror(file) ? frontend::describeWriteError(name, reason ? reason : EIO)
                         : "cannot write " + name + ": " + failure.message;
    return false;
}

bool writePalettedPng(const std::string& path, const PngImage& image, std::string& error) {
    frontend::OutputTarget target;
    frontend::OutputFile file;
    if (!frontend::resolveOutput(path, target, error) || !file.open(target, error)) return false;
    if (!writePalettedPng(file.stream(), path, image, error)) {
        file.discard();
        return false;
    }
    return file.commit(error);
}

}  // namespace frontend
