// The show as a WebAssembly module for the web page: our PC model with the
// intro's core, run a frame at a time by the page's loader (web/machine.js).
//
// A frame here is what it is for intro-capture: a step of the show runner
// (frontend/show_runner.h), one blur pass of the core, then machine time on
// to that frame's end, every timer interrupt that falls due run and the
// chip's samples rendered. So the same frame rate gives the same pictures and
// the same samples as intro-capture, the music's end included.
//
// The page shows a frame a little after it was made (the sound it belongs to
// is still in the audio device's queue), so the last frames are kept in
// slots, each with the palette it was made with: 16 of them, 228 ms of show,
// more than the device's queue and latency together. The live page runs the
// machine in a worker and scales on its main thread with a second instance:
// the worker copies a kept slot out (show_frame_slot) and the page hands it
// back in (show_given_frame, show_present_given).
#include <stdint.h>

#include <memory>
#include <vector>

#include "frontend/frame_rate.h"
#include "frontend/picture/sharp_scaler.h"
#include "frontend/picture/vga_picture.h"
#include "frontend/show_runner.h"
#include "frontend/sound/audio_resampler.h"
#include "shell/show_content.h"

#define SHOW_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

constexpr int kFrameSlots = 16;
constexpr int kPixels = frontend::kVgaWidth * frontend::kVgaHeight;

// A frame as it was shown: palette indices and the palette as canvas pixels
// (bytes red, green, blue, alpha).
struct FrameSlot {
    uint8_t indices[kPixels];
    uint32_t palette[256];
};

struct Show {
    explicit Show(const frontend::ShowStart& start) : runner(start) {}

    frontend::ShowRunner runner;
    std::vector<float> samples;  // the last step's, at the chip's rate
};

std::unique_ptr<Show> gShow;
FrameSlot gSlots[kFrameSlots];
FrameSlot gGiven;  // a frame made by another instance, to be scaled here
uint32_t gPicture[kPixels];
frontend::SharpScaler gScaler;
std::vector<uint32_t> gArea;  // the picture at the area's size
// A remix's content block for the shows to come (the maker's, a link's);
// none: the built-in show.
uint8_t gContent[kShowContentHeaderBytes + kShowContentMaxCapacity];
uint32_t gContentBytes = 0;

void keepFrame(const frontend::ShowRunner& runner) {
    FrameSlot& slot = gSlots[(runner.framesDrawn() - 1) % kFrameSlots];
    __builtin_memcpy(slot.indices, runner.indices(), kPixels);
    const machine::PcMachine::Dac& dac = runner.dac();
    for (int i = 0; i < 256; ++i) {
        slot.palette[i] = 0xFF000000u | uint32_t(frontend::widenDacComponent(dac[i][2])) << 16 |
                          uint32_t(frontend::widenDacComponent(dac[i][1])) << 8 |
                          frontend::widenDacComponent(dac[i][0]);
    }
}

// The step's sound, with the native programs' output gain.
void keepSamples(Show& show) {
    show.samples.clear();
    for (int16_t chip : show.runner.samples()) show.samples.push_back(frontend::chipToFloat(chip));
}

}  // namespace

// A new machine (with or without the synthesizer) and the show's start-up, at
// `numerator / denominator` frames per second of machine time (0 / 0: one per
// VGA refresh). Returns 1, or 0 when the show could not start.
SHOW_EXPORT(show_start) int showStart(int synth, uint32_t numerator, uint32_t denominator) {
    gShow.reset();  // the old show and machine first: the core holds one show at a time
    frontend::ShowStart start{.machine = {.synthPresent = synth != 0}};
    if (numerator != 0 && denominator != 0) start.framesPerSecond = {numerator, denominator};
    start.content = {gContent, gContentBytes};
    gShow = std::make_unique<Show>(start);
    gShow->samples.reserve(4096);
    return gShow->runner.start() ? 1 : 0;
}

// Where the page puts a remix's content block, of up to
// show_content_capacity bytes, for show_use_content.
SHOW_EXPORT(show_content_buffer) uint8_t* showContentBuffer() { return gContent; }
SHOW_EXPORT(show_content_capacity) uint32_t showContentCapacity() { return sizeof gContent; }

// The shows from the next show_start on play the block of `bytes` at
// show_content_buffer; 0 bytes: the built-in show. Returns 1, or 0 for a
// block the core refuses (then the built-in show plays).
SHOW_EXPORT(show_use_content) int showUseContent(uint32_t bytes) {
    const bool taken = bytes == 0 ||
                       (bytes <= sizeof gContent && checkShowContent(gContent, bytes) == ShowContentFault::none);
    gContentBytes = taken ? bytes : 0;
    return taken ? 1 : 0;
}

// Runs the next frame of the show: one of the main phase, or of the fly-away
// once Escape was read. Returns 1 when a frame was drawn and its time has
// passed, 0 when the show is over (shut down, text mode back). The call that
// ends it leaves the music's end in show_samples: the voices dying away.
SHOW_EXPORT(show_run_frame) int showRunFrame() {
    if (!gShow) return 0;
    Show& show = *gShow;
    if (show.runner.over()) {
        show.samples.clear();
        return 0;
    }
    const bool drawn = show.runner.step();
    keepSamples(show);
    if (!drawn) return 0;
    keepFrame(show.runner);
    return 1;
}

// How many of the last frames are kept for show_picture and show_present.
SHOW_EXPORT(show_kept_frames) int showKeptFrames() { return kFrameSlots; }

// 0 setting up, 1 main phase, 2 fly-away, 3 shutting down, 4 over.
SHOW_EXPORT(show_phase) int showPhase() { return gShow ? int(gShow->runner.phase()) : int(IntroPhase::done); }
SHOW_EXPORT(show_frames_drawn) uint32_t showFramesDrawn() {
    return gShow ? uint32_t(gShow->runner.framesDrawn()) : 0;
}

// The screen as it is now: 64 000 palette indices.
SHOW_EXPORT(show_vga) const uint8_t* showVga() { return gShow ? gShow->runner.indices() : nullptr; }

namespace {

const FrameSlot* keptFrame(uint32_t frame) {
    const uint64_t drawn = gShow ? gShow->runner.framesDrawn() : 0;
    if (frame == 0 || frame > drawn || drawn - frame >= kFrameSlots) return nullptr;
    return &gSlots[(frame - 1) % kFrameSlots];
}

}  // namespace

// Frame `frame`'s slot, as the bytes of a FrameSlot (64 000 palette indices,
// then 256 canvas pixels of palette), while it is kept; null otherwise.
SHOW_EXPORT(show_frame_slot) const FrameSlot* showFrameSlot(uint32_t frame) { return keptFrame(frame); }
SHOW_EXPORT(show_frame_slot_size) uint32_t showFrameSlotSize() { return sizeof(FrameSlot); }

// Where the page puts a frame's slot bytes for show_present_given.
SHOW_EXPORT(show_given_frame) FrameSlot* showGivenFrame() { return &gGiven; }

// Frame `frame` (counted from 1) as 320 x 200 canvas pixels, if it is still
// kept (one of the last kFrameSlots); null otherwise.
SHOW_EXPORT(show_picture) const uint32_t* showPicture(uint32_t frame) {
    const FrameSlot* slot = keptFrame(frame);
    if (!slot) return nullptr;
    for (int i = 0; i < kPixels; ++i) gPicture[i] = slot->palette[slot->indices[i]];
    return gPicture;
}

// The palette frame `frame` was shown with, 256 canvas pixels; null when the
// frame is no longer kept.
SHOW_EXPORT(show_palette) const uint32_t* showPalette(uint32_t frame) {
    const FrameSlot* slot = keptFrame(frame);
    return slot ? slot->palette : nullptr;
}

// The size, in device pixels, of the area the page shows the picture in.
// Returns 0 for a size the scaler cannot take (the old one stays).
SHOW_EXPORT(show_set_area) int showSetArea(int width, int height) {
    if (!gScaler.resize(width, height)) return 0;
    gArea.assign(size_t(width) * size_t(height), 0);
    return 1;
}

// Frame `frame` scaled to the area (sharp pixels, then a smooth step; see
// sharp_scaler.h), as canvas pixels; null when the frame is no longer kept
// or no area was set.
namespace {

const uint32_t* presentSlot(const FrameSlot* slot) {
    if (!slot || gArea.empty()) return nullptr;
    gScaler.scale(slot->indices, slot->palette, gArea.data());
    return gArea.data();
}

}  // namespace

SHOW_EXPORT(show_present) const uint32_t* showPresent(uint32_t frame) { return presentSlot(keptFrame(frame)); }

// The frame put at show_given_frame, scaled to the area; null when no area
// was set.
SHOW_EXPORT(show_present_given) const uint32_t* showPresentGiven() { return presentSlot(&gGiven); }

// The last frame's sound: samples at the chip's rate, with the native
// programs' output gain.
SHOW_EXPORT(show_samples) const float* showSamples() { return gShow ? gShow->samples.data() : nullptr; }
SHOW_EXPORT(show_sample_count) uint32_t showSampleCount() { return gShow ? uint32_t(gShow->samples.size()) : 0; }

// A key as DOS function 06h delivers it; an extended key arrives as 0, then
// its scan code.
SHOW_EXPORT(show_key) void showKey(uint32_t code) {
    if (gShow) gShow->runner.pressKey(uint8_t(code));
}
SHOW_EXPORT(show_extended_key) void showExtendedKey(uint32_t scanCode) {
    if (gShow) gShow->runner.pressExtendedKey(uint8_t(scanCode));
}
