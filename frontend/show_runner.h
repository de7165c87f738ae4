// The one way a host runs the show: the shell's steps (setUpIntro,
// runMainFrame, runExitFrame, shutDownIntro) on a PC model of the runner's
// own, a frame at a time. intro-capture, the web page's module, the live
// window and the tests all run the show through it, so a frame, its time and
// its samples mean the same everywhere; only DOS runs introMain's loops.
//
// Time has one home per way of running:
// - Machine time (intro-capture, the page, the tests): a step runs the core's
//   frame, then the machine on to the frame's end, frame n ending at
//   pitClocksAtFrameEnd(n, framesPerSecond) (frame_rate.h); the samples made
//   on the way are the frame's. The end of the music (stopMusic's wait while
//   the voices die away) runs in machine time too and its samples are the
//   last step's. The same start gives the same frames and samples.
// - Real time (the live window): another thread keeps the machine's time,
//   the audio device's callback (or a wall-clock thread without one), and
//   runs the timer interrupt there; a step is the core's frame alone, the
//   front end paces the frames, and the music's end waits for that thread.
#pragma once

#include <stdint.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "frontend/frame_rate.h"
#include "machine/pc_machine.h"
#include "shell/shell_state.h"

namespace frontend {

enum class ShowClock : uint8_t {
    machineTime,  // each step moves the machine to the frame's end
    realTime,     // another thread moves it
};

enum class FramePhase : uint8_t { main, flyAway };

struct ShowStart {
    machine::MachineConfig machine{};
    // Machine time per frame; real time leaves the pacing to the front end.
    Fraction framesPerSecond = kVgaRefreshRate;
    ShowClock clock = ShowClock::machineTime;
    // Machine time: the chip's samples as they are made, in order, at the
    // chip's rate. Unset, each step keeps its own in samples().
    machine::PcMachine::AudioSink sound{};
    // Machine time: asked between slices of a long frame's time (a tenth of
    // a second of it), so a frame that stands for minutes can be cut short;
    // true stops the show there, as stop() does.
    std::function<bool()> cancel{};
    // The show content block to play (a remix's, shell/show_content.h); it
    // must stay in place while the show runs. Empty: the built-in show.
    std::span<const uint8_t> content{};
};

// What the last step showed.
struct ShownFrame {
    uint64_t number = 0;  // from 1, through both phases
    FramePhase phase = FramePhase::main;
    // The sequencer's row and the beat flag as the frame ended (in machine
    // time the row its beat clock read); 0 in the fly-away.
    uint8_t row = 0;
    bool onBeat = false;
};

class ShowRunner {
public:
    explicit ShowRunner(ShowStart start = {});
    // A show still running is stopped: the core is left as shutdown leaves it.
    ~ShowRunner();
    ShowRunner(const ShowRunner&) = delete;
    ShowRunner& operator=(const ShowRunner&) = delete;

    // The machine made current and the show's set-up. False when it could
    // not start: the core's message is in machine().textOutput() (short of
    // memory), or error() says why; the show is over then. One show per
    // runner; a runner that starts ends any other runner's show first (the
    // core holds one show at a time).
    bool start();
    // The next frame: one of the main phase, or of the fly-away once Escape
    // was read; in machine time, the machine then runs to the frame's end.
    // True when a frame was drawn (frame(), indices(), dac() tell of it);
    // false once the show is over: that call ran the shutdown and, in
    // machine time, the music's end, whose samples it kept.
    bool step();
    // Ends the show between frames, at once: no frame more, the music
    // stopped, the machine given back. Its wait for the voices to die away
    // runs at once in machine time and unheard (its samples dropped): who
    // stops the show is not listening to its end (a failed output, a signal,
    // a closed window). In real time, call it once the thread that keeps the
    // machine's time has stopped: the wait then runs on the caller's.
    // Nothing when the show is not running.
    void stop();

    bool started() const { return started_; }
    bool over() const { return over_; }
    // Over through stop() or cancel, not through the show's own end.
    bool stopped() const { return stopped_; }
    const std::string& error() const { return error_; }
    // The phase the core is in: settingUp before the first frame, done once
    // over (also for a runner whose show another runner ended).
    IntroPhase phase() const;

    const ShownFrame& frame() const { return frame_; }
    uint64_t framesDrawn() const { return frame_.number; }
    // The last frame as the blur presented it: 64 000 palette indices and
    // the DAC (6 bits a component), valid until the next step.
    const uint8_t* indices() const { return machine_.vgaMemory(); }
    const machine::PcMachine::Dac& dac() const { return machine_.dac(); }
    // The last step's samples at the chip's rate (machine time, no sink).
    const std::vector<int16_t>& samples() const { return samples_; }

    // Keys as DOS function 06h delivers them; the next frame's poll reads them.
    void pressKey(uint8_t code) { machine_.pushKey(code); }
    void pressExtendedKey(uint8_t scanCode) { machine_.pushExtendedKey(scanCode); }

    machine::PcMachine& machine() { return machine_; }
    const machine::PcMachine& machine() const { return machine_; }

private:
    bool ownsTheCore() const;
    void runToFrameEnd();
    void keepSamples(const int16_t* samples, size_t count);
    void end(bool stopped);

    ShowStart start_;
    machine::PcMachine machine_;
    bool started_ = false;
    bool over_ = false;
    bool stopped_ = false;
    bool flyingAway_ = false;
    ShownFrame frame_{};
    std::vector<int16_t> samples_;
    std::string error_;
};

}  // namespace frontend
