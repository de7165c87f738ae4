// The spine of the intro: start-up, the frame loop, the fly-away, shutdown.
#include "shell/intro.h"

#include "canvas/work_buffer.h"
#include "effects/dot_field.h"
#include "effects/effects_state.h"
#include "effects/flame_blur.h"
#include "effects/message_text.h"
#include "music/timer_service.h"
#include "platform/bios_clock.h"
#include "platform/platform.h"
#include "render3d/motion.h"
#include "render3d/render3d_state.h"
#include "shell/beat_clock.h"
#include "shell/console.h"
#include "shell/current_show_content.h"
#include "shell/display_setup.h"

namespace {

constexpr uint8_t kStartModeTakeTimer = 0;

void printText(const char* text) {
    for (const char* p = text; *p; ++p) platform::dosPrintChar(static_cast<uint8_t>(*p));
}

void printLine(const char* text) {
    printText(text);
    platform::dosPrintChar('\r');
    platform::dosPrintChar('\n');
}

// The BIOS's time of day stood still while the music held the timer; DOS
// takes its clock from it.
void catchUpBiosClock() {
    platform::disableInterrupts();
    platform::advanceBiosClock(missedBiosTicks());
    platform::enableInterrupts();
}

void printNotEnoughMemory(const char* what) {
    printLine(what);
    printLine("Free some conventional memory (unload resident programs) and try again.");
}

}  // namespace

bool checkShowContentBeforeStart() {
    // A host's block was checked when the host set it.
    if (currentShowContent() != kBuiltInShowContent) return true;
    const ShowContentFault fault = checkShowContent(kBuiltInShowContent, kBuiltInShowContentBytes);
    if (fault == ShowContentFault::none) return true;
    printText("This program's show is damaged: ");
    printText(describeShowContentFault(fault));
    printLine(". Download it again.");
    return false;
}

bool setUpIntro() {
    // Every subsystem's state as the program had it at load (the music's is
    // reset by startMusic), so a second show in one process is the first
    // one again. The phase is settingUp from here.
    resetShellState();
    resetRender3dState();
    resetEffectsState();
    // The font is captured into the tables: they come first, while the
    // screen is still untouched. (The DOS build checks the memory for both
    // blocks before anything runs.)
    if (!acquireShowTables()) {
        printNotEnoughMemory("Not enough memory: DOS could not supply the intro's tables.");
        return false;
    }
    captureFont();
    hideMouseCursor();
    introWorkBuffer = acquireWorkBuffer();
    if (introWorkBuffer.segment == 0) {
        // Nothing has been started yet: back to text mode for the message.
        releaseShowTables();
        restoreTextMode();
        printNotEnoughMemory("Not enough memory: DOS could not supply the intro's work buffer.");
        return false;
    }
    initScene();
    generateCloud();
    resetBeatClock();
    // The message and the song of the show's content block.
    const uint8_t* content = currentShowContent();
    const ShowContentText message = showContentMessage(content);
    buildMessageLinesFromText(message.bytes, message.length);
    // After the last mode set, which reloads the default palette.
    loadGradientPalette();
    shell.song = showContentModule(content);
    startMusic(shell.song, shell.playerState, kStartModeTakeTimer);
    return true;
}

bool runMainFrame() {
    shell.phase = IntroPhase::running;
    // Every character waiting is read; everything but Escape is dropped.
    if (pollForEscape()) {
        shell.phase = IntroPhase::flyingAway;
        return false;
    }
    updateBeatClock();
    animateObject();
    drawDotField(render3d.scenePhase);
    drawBeatText(shell.beatClock.onBeat);
    flameBlurAndPresent(introWorkBuffer);
    return true;
}

bool runExitFrame() {
    shell.phase = IntroPhase::flyingAway;
    // A second Escape cuts the fly-away short: at DOSBox's default speed it
    // lasts up to half a minute. Other keys are dropped, as in the main phase.
    if (pollForEscape()) return false;
    // The test comes before each step: the frame that first reaches the end
    // is still drawn and shown.
    if (!(render3d.cameras[0].z < kFlyAwayEndZ)) return false;
    animateExit();
    flameBlurAndPresent(introWorkBuffer);
    return true;
}

void runFrameLoop() {
    while (runMainFrame()) {
    }
}

void runExitLoop() {
    while (runExitFrame()) {
    }
}

void shutDownIntro() {
    shell.phase = IntroPhase::shuttingDown;
    // The music stops before the buffer it never touches is released.
    stopMusic();
    catchUpBiosClock();
    releaseWorkBuffer(introWorkBuffer);
    releaseShowTables();
    restoreTextMode();
    shell.phase = IntroPhase::done;
}

int introMain() {
    if (!setUpIntro()) {
        shell.phase = IntroPhase::done;
        return 1;
    }
    runFrameLoop();
    runExitLoop();
    shutDownIntro();
    return 0;
}
