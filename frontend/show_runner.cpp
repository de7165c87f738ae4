#include "frontend/show_runner.h"

#include <algorithm>
#include <utility>

#include "platform/shared_byte.h"
#include "shell/current_show_content.h"
#include "shell/intro.h"

namespace frontend {

namespace {

// The runner whose show the core holds: its state is one set of records.
ShowRunner* gCoreOwner = nullptr;

// How much machine time a long frame runs between two looks at `cancel`.
constexpr uint64_t kCancelSliceClocks = machine::kPitClockHz / 10;

}  // namespace

ShowRunner::ShowRunner(ShowStart start) : start_(std::move(start)), machine_(start_.machine) {
    if (!start_.sound) start_.sound = [this](const int16_t* samples, size_t count) { keepSamples(samples, count); };
    samples_.reserve(4096);  // a few frames' worth: no allocation per frame
}

ShowRunner::~ShowRunner() { stop(); }

bool ShowRunner::ownsTheCore() const { return gCoreOwner == this; }

IntroPhase ShowRunner::phase() const {
    if (ownsTheCore()) return shell.phase;
    return over_ ? IntroPhase::done : IntroPhase::settingUp;
}

bool ShowRunner::start() {
    if (started_) {
        error_ = "a runner runs one show; start another runner for the next";
        return false;
    }
    started_ = true;
    if (gCoreOwner) gCoreOwner->stop();
    gCoreOwner = this;
    machine_.makeCurrent();
    // stopMusic waits two ticks of the BIOS's timer for the voices to die
    // away: in machine time that is time like a frame's, its sound kept.
    if (start_.clock == ShowClock::machineTime) {
        machine_.setWaitHook([this](uint64_t clocks) { machine_.advance(clocks, start_.sound); });
    }
    // Every start says which block: a runner without one plays the built-in
    // show, whatever an earlier runner played.
    const ShowContentFault fault = setShowContent(start_.content.empty() ? nullptr : start_.content.data(),
                                                  uint32_t(start_.content.size()));
    if (fault != ShowContentFault::none) {
        error_ = std::string("the show's content block is damaged: ") + describeShowContentFault(fault);
    }
    if (fault != ShowContentFault::none || !setUpIntro()) {
        shell.phase = IntroPhase::done;
        end(false);
        return false;
    }
    return true;
}

bool ShowRunner::step() {
    if (!ownsTheCore()) return false;
    samples_.clear();
    bool drawn = false;
    if (!flyingAway_) {
        drawn = runMainFrame();
        flyingAway_ = !drawn;  // Escape was read: the fly-away's first frame comes in this step
    }
    if (!drawn) drawn = runExitFrame();
    if (!drawn) {
        shutDownIntro();
        end(false);
        return false;
    }
    ++frame_.number;
    frame_.phase = flyingAway_ ? FramePhase::flyAway : FramePhase::main;
    frame_.row = flyingAway_ ? 0 : platform::loadSharedByte(shell.playerState.row);
    frame_.onBeat = !flyingAway_ && shell.beatClock.onBeat == 1;
    if (start_.clock == ShowClock::machineTime) runToFrameEnd();
    return !over_;
}

void ShowRunner::runToFrameEnd() {
    const uint64_t n = frame_.number;
    uint64_t clocks = pitClocksAtFrameEnd(n, start_.framesPerSecond) -
                      pitClocksAtFrameEnd(n - 1, start_.framesPerSecond);
    if (!start_.cancel) {
        machine_.advance(clocks, start_.sound);
        return;
    }
    // In slices, which give the very samples and interrupts of one advance.
    while (clocks > 0) {
        const uint64_t slice = std::min(clocks, kCancelSliceClocks);
        machine_.advance(slice, start_.sound);
        clocks -= slice;
        if (clocks > 0 && start_.cancel()) return stop();
    }
}

void ShowRunner::keepSamples(const int16_t* samples, size_t count) {
    samples_.insert(samples_.end(), samples, samples + count);
}

void ShowRunner::stop() {
    if (!ownsTheCore()) return;
    machine_.makeCurrent();
    machine_.setWaitHook([this](uint64_t clocks) { machine_.advance(clocks); });
    shutDownIntro();
    end(true);
}

void ShowRunner::end(bool stopped) {
    over_ = true;
    stopped_ = stopped;
    machine_.setWaitHook(nullptr);
    gCoreOwner = nullptr;
}

}  // namespace frontend
