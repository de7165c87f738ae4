/*
 * Brings SDL's video and audio up separately with library output hidden, and treats an unrequested
 * fallback to a driver without a window as failure.
 */
#include "programs/intro/sdl_setup.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace intro {

bool isWindowlessVideoDriver(const char* name) {
    return name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
                    std::strcmp(name, "evdev") == 0);
}

bool initVideo(std::string& error) {
    // Set but empty counts as not chosen, so the fallback check below still applies.
    const bool driverChosen = std::getenv("SDL_VIDEODRIVER") && *std::getenv("SDL_VIDEODRIVER");
    if (!withLibraryChatterHidden([] { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; })) {
        error = SDL_GetError();
        return false;
    }
    if (!driverChosen && isWindowlessVideoDriver(SDL_GetCurrentVideoDriver())) {
        // Initialisation succeeded here, so it is undone before failure is reported.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = "no X11, Wayland or KMS display answered";
        return false;
    }
    return true;
}

bool initAudio(std::string& error) {
    if (withLibraryChatterHidden([] { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; })) return true;
    error = SDL_GetError();
    return false;
}

}  // namespace intro
