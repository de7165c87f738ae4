// The window that shows the PC model's VGA screen: 320x200 palette indices
// through the DAC, sharpened by a whole-number nearest-neighbour upscale into
// an intermediate picture, then smoothly scaled into the largest 4:3 area of
// the window, black around it. On X11 our own presenter does it (scaling here
// or on the X server, see x11_presenter.h); elsewhere, or when
// SDL_RENDER_DRIVER names a renderer, SDL's renderer does.
#pragma once

#include <stdint.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "machine/pc_machine.h"
#include "programs/intro/window_layout.h"
#include "programs/intro/x11_presenter.h"

namespace intro {

class ScreenWindow {
public:
    ScreenWindow() = default;
    ~ScreenWindow();
    ScreenWindow(const ScreenWindow&) = delete;
    ScreenWindow& operator=(const ScreenWindow&) = delete;

    // Needs SDL's video subsystem. False, with `error`, when no window can be made.
    bool open(const char* title, bool fullscreen, std::string& error);
    void present(const uint8_t* vgaIndices, const machine::PcMachine::Dac& dac);
    // Returns once the picture is on the window (for whoever reads it back).
    void finishPresenting();
    // Which of the two ways the picture goes (see above).
    bool scaledByXServer() const { return x11_ != nullptr; }
    // On X11: the picture scaled here and only copied by the server.
    bool scaledHereForX() const { return x11_ && x11_->scalesHere(); }
    SDL_Window* sdlWindow() const { return window_; }
    void toggleFullscreen();

private:
    bool openRenderer(std::string& error);
    bool prepareIntermediate(const UpscaleFactors& factors);

    SDL_Window* window_ = nullptr;
    std::unique_ptr<X11Presenter> x11_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* screen_ = nullptr;        // 320x200, the VGA picture
    SDL_Texture* intermediate_ = nullptr;  // 320*x by 200*y, nearest-neighbour copy
    UpscaleFactors intermediateFactors_{0, 0};
    bool targetsSupported_ = false;
    int maxTextureSize_ = 8192;
};

}  // namespace intro
