// intro: the show in an SDL2 window with sound, in real time, on our PC model.
//
// The show runner steps the core's frames here, on the main thread, and this
// file presents and paces them; machine time, and with it the timer
// interrupt that plays the music, runs on the audio device's thread
// (machine_audio.h): the device's sample clock is the only clock the sound
// may follow without drift or gaps, and a frame that is slow to present never
// holds the music up.
#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "frontend/command_line.h"
#include "frontend/frame_pacer.h"
#include "frontend/interrupts.h"
#include "frontend/show_runner.h"
#include "frontend/standard_streams.h"
#include "machine/pc_machine.h"
#include "programs/intro/dos_keys.h"
#include "programs/intro/intro_options.h"
#include "programs/intro/machine_audio.h"
#include "programs/intro/screen_window.h"
#include "programs/intro/sdl_setup.h"
#include "remix/remix_source.h"
#include "shell/intro.h"

namespace {

constexpr const char* kWindowTitle = "Flame intro";

// The show never waits on its messages: a standard error nobody reads
// (a full pipe, a stopped terminal) loses them instead.
void report(const std::string& message) { frontend::writeWithoutWaiting(STDERR_FILENO, "intro: " + message + "\n"); }

// Between two frames on the intro's own thread: input, picture, pacing.
class FrameLoop {
public:
    FrameLoop(const intro::IntroOptions& options, frontend::ShowRunner& runner, intro::ScreenWindow& window,
              intro::MachineAudio* audio)
        : options_(options), runner_(runner), window_(window), audio_(audio), pacer_(options.framesPerSecond) {}

    // The window is closing (or a signal came): the show is to stop.
    bool closed() const { return closed_; }

    void afterFrame() {
        if (!options_.unpaced) {
            // The events came in at the end of the last frame's wait, just
            // before the intro drew this one: asking SDL again here would
            // find nothing new.
            if (frontend::interrupted()) close();
            if (closed_) return;
            window_.present(runner_.indices(), runner_.dac());
            escapePressed_ = false;
            // At a slow rate Escape starts the next frame at once, so the intro sees it.
            pacer_.waitForFrameEnd([this] {
                handleEvents();
                return closed_ || escapePressed_;
            });
            return;
        }
        handleEvents();
        if (closed_) return;
        // Flat out: show the latest frame at about the display's pace only.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPresent_ >= std::chrono::milliseconds(14)) {
            window_.present(runner_.indices(), runner_.dac());
            lastPresent_ = now;
        }
    }

private:
    void handleEvents() {
        // Once the window is going away SDL is not asked about it again: its
        // event handling looks up the window manager's frame around it, which
        // the window manager may just be destroying (an X error ends the program).
        if (closed_) return;
        if (frontend::interrupted()) return close();
        SDL_Event event;
        while (!closed_ && SDL_PollEvent(&event)) {
            switch (event.type) {
            case SDL_QUIT:
                close();
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) close();
                break;
            case SDL_KEYDOWN:
                onKey(event.key.keysym);
                break;
            case SDL_TEXTINPUT:
                for (uint8_t c : intro::textToDosChars(event.text.text)) runner_.pressKey(c);
                break;
            default:
                break;
            }
        }
    }

    void onKey(const SDL_Keysym& key) {
        if (closed_) return;
        if (intro::isFullscreenToggle(key.sym, key.mod)) {
            window_.toggleFullscreen();
            return;
        }
        const intro::DosKey dos = intro::dosKeyFor(key.sym, key.mod);
        if (dos.kind == intro::DosKey::kCharacter) runner_.pressKey(dos.code);
        if (dos.kind == intro::DosKey::kCharacter && dos.code == kEscapeChar) escapePressed_ = true;
        if (dos.kind == intro::DosKey::kExtended) runner_.pressExtendedKey(dos.code);
    }

    // The window is closing (or a signal came): nothing more is shown or
    // heard, and the show stops after this frame.
    void close() {
        if (closed_) return;
        closed_ = true;
        if (audio_) audio_->silence();
    }

    const intro::IntroOptions& options_;
    frontend::ShowRunner& runner_;
    intro::ScreenWindow& window_;
    intro::MachineAudio* audio_;
    frontend::FramePacer pacer_;
    bool closed_ = false;
    bool escapePressed_ = false;  // during this frame's wait
    std::chrono::steady_clock::time_point lastPresent_{};
};

int runShow(const intro::IntroOptions& options, std::span<const uint8_t> content) {
    intro::ScreenWindow window;
    std::string error;
    if (!window.open(kWindowTitle, options.fullscreen, error)) {
        report(error);
        return 1;
    }
    frontend::ShowRunner runner({.machine = {.synthPresent = !options.noSynth},
                                 .framesPerSecond = options.framesPerSecond,
                                 .clock = frontend::ShowClock::realTime,
                                 .content = content});
    machine::PcMachine& machine = runner.machine();

    // A PC without the synthesizer has nothing to play: no device then.
    std::unique_ptr<intro::MachineAudio> audio;
    intro::WallClockTimer clock(machine);
    if (!options.mute && !options.noSynth) {
        audio = std::make_unique<intro::MachineAudio>(machine);
        if (!intro::initAudio(error) || !intro::withLibraryChatterHidden([&] { return audio->open(error); })) {
            report("no audio device (" + error + "); the show runs on without sound");
            audio.reset();
        }
    }
    FrameLoop loop(options, runner, window, audio.get());
    SDL_StartTextInput();
    int status = 1;
    if (runner.start()) {
        status = 0;
        if (audio) {
            audio->start();
        } else {
            clock.start();
        }
        while (runner.step()) {
            loop.afterFrame();
            if (loop.closed()) break;
        }
    }
    if (audio) audio->close();
    clock.stop();
    // A closed window: the show stops unheard, its time on this thread now
    // that no other keeps it.
    runner.stop();
    // What the intro printed in text mode (a message on failure) goes to the terminal.
    if (!machine.textOutput().empty()) frontend::writeWithoutWaiting(STDERR_FILENO, machine.textOutput());
    // Ended by a signal: 128 + its number, as a shell reports a program it killed.
    return frontend::interrupted() ? frontend::interruptedExitStatus() : status;
}

}  // namespace

int main(int argc, char** argv) {
    frontend::openMissingStandardStreams();
    intro::IntroOptions options;
    std::string error;
    if (!intro::parseIntroOptions(argc, argv, options, error)) return frontend::usageError("intro", error);
    if (options.help) {
        std::fputs(intro::kIntroHelp, stdout);
        std::fputs(("\n" + remix::remixCapsText()).c_str(), stdout);
        return frontend::flushStandardOutput("intro");
    }
    if (options.version) {
        std::printf("intro %s\n", INTRO_VERSION);
        return frontend::flushStandardOutput("intro");
    }
    // Before the window: a bad remix opens none.
    remix::LoadedShowContent remix;
    if (!options.remixSource.empty()) {
        remix = remix::loadShowContent(options.remixSource);
        if (!remix.error.empty()) {
            report(remix.error);
            return 2;
        }
    }
    // Ctrl+C and its kin end the show as a close does, but with the signal's
    // status; SDL would turn INT and TERM into a quit event, indistinguishable
    // from the close button.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    frontend::catchInterrupts(frontend::BlockingCalls::restarted);
    if (!intro::initVideo(error)) {
        report("no display to open a window on (" + error +
               "); intro-capture writes the show to video or PNG files without one");
        return 1;
    }
    const int status = runShow(options, remix.block);
    SDL_Quit();
    return status;
}
