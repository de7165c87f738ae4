// The picture on an X11 window, in one of two ways. Where the server has a
// GPU, or is remote, through its Render extension: the 320x200 pixels go up
// once a frame (shared memory where the server is local) and the server does
// both scaling steps, the sharp whole-number one and the smooth one. Where it
// has no GPU, scaled here (frontend/picture/sharp_scaler.h) straight into
// shared memory: the picture's rows scaled across once and the blended rows
// between them, which the server repeats and copies onto the window with
// Render's nearest filter (across too, where the area is a whole multiple of
// the picture's width: 1280 in the default window).
#pragma once

#include <stdint.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "frontend/picture/vga_picture.h"
#include "programs/intro/window_layout.h"

namespace intro {

class X11Presenter {
public:
    // Which windows it takes.
    enum class Depths {
        trueColor24,  // a server with a 24-bit TrueColor visual
        // Any true-colour window (a 30-bit screen, where SDL's renderers
        // cannot draw): the picture goes up as 24-bit pixmaps and the server
        // converts it, scaling it there too.
        anyTrueColor,
    };
    // Null, with `why`, when the window is not an X11 one or the server lacks
    // what this needs (Render 0.10 for padding at the edges; 24-bit pixmaps
    // of 32-bit pixels in the client's byte order, and for trueColor24 a
    // 24-bit TrueColor visual).
    static std::unique_ptr<X11Presenter> create(SDL_Window* window, std::string& why,
                                                Depths depths = Depths::trueColor24);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    void present(const uint8_t* vgaIndices, const frontend::PixelPalette& palette);
    // True when the picture is scaled here rather than by the server.
    bool scalesHere() const;
    // Waits until the server has drawn everything asked of it so far.
    void finish();

    struct Resources;

private:
    explicit X11Presenter(SDL_Window* window, std::unique_ptr<Resources> resources);
    void prepareIntermediate(const UpscaleFactors& factors);
    void presentScaledHere(const uint8_t* vgaIndices, const frontend::PixelPalette& palette);

    SDL_Window* window_;
    std::unique_ptr<Resources> x_;
};

}  // namespace intro
