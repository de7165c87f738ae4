// The window that shows the PC model's VGA screen: 320x200 palette indices
// through the DAC, sharpened by a whole-number nearest-neighbour upscale into
// an intermediate texture, then smoothly scaled into the largest 4:3 area of
// the window, black around it.
#pragma once

#include <stdint.h>

#include <SDL.h>

#include <string>

#include "platform/host/pc_machine.h"
#include "tools/intro/window_layout.h"

namespace intro {

class ScreenWindow {
public:
    ScreenWindow() = default;
    ~ScreenWindow();
    ScreenWindow(const ScreenWindow&) = delete;
    ScreenWindow& operator=(const ScreenWindow&) = delete;

    // Needs SDL's video subsystem. False, with `error`, when no window can be made.
    bool open(const char* title, bool fullscreen, std::string& error);
    void present(const uint8_t* vgaIndices, const host::PcMachine::Dac& dac);
    void toggleFullscreen();
    void hide();

private:
    bool prepareIntermediate(const UpscaleFactors& factors);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* screen_ = nullptr;        // 320x200, the VGA picture
    SDL_Texture* intermediate_ = nullptr;  // 320*x by 200*y, nearest-neighbour copy
    UpscaleFactors intermediateFactors_{0, 0};
    bool targetsSupported_ = false;
    int maxTextureSize_ = 8192;
};

}  // namespace intro
