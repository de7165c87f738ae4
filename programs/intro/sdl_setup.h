// Bringing SDL's subsystems up with one clear line on failure, not a page of
// library chatter.
#pragma once

#include <string>

namespace intro {

// Video with a real display. SDL falls back to its window-less drivers
// (offscreen, dummy) when no display answers; those count as "no display"
// unless the user asked for them with SDL_VIDEODRIVER.
bool initVideo(std::string& error);
// Audio subsystem: false, with SDL's reason, when there is no driver.
bool initAudio(std::string& error);

// Runs `step` with standard error pointed at /dev/null: libraries behind SDL
// (ALSA, the Wayland client) print their own diagnostics while probing.
template <typename Step>
auto withLibraryChatterHidden(Step step) -> decltype(step());

bool isWindowlessVideoDriver(const char* name);

}  // namespace intro

#include <fcntl.h>
#include <unistd.h>

template <typename Step>
auto intro::withLibraryChatterHidden(Step step) -> decltype(step()) {
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
    struct Restore {
        int saved;
        ~Restore() {
            if (saved >= 0) {
                ::dup2(saved, STDERR_FILENO);
                ::close(saved);
            }
        }
    } restore{saved};
    return step();
}
