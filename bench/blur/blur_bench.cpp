// The flame blur against its plain cell-by-cell definition, measured in the
// same run, and one whole main-loop frame (object, dot field, a beat frame's
// text, blur). Prints the production-to-reference ratio at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "bench/support/ratio_reporter.h"
#include "canvas/work_buffer.h"
#include "effects/dot_field.h"
#include "effects/effects_state.h"
#include "effects/flame_blur.h"
#include "effects/message_text.h"
#include "machine/pc_machine.h"
#include "platform/far_memory.h"
#include "render3d/motion.h"
#include "render3d/render3d_state.h"

namespace {

constexpr uint16_t kSegment = 0x2000;
// The parts' tables, past the WorkBuffer, as the shell's block holds them.
constexpr uint16_t kEffectsTablesSegment = 0x3000;
constexpr uint16_t kRender3dTablesSegment = kEffectsTablesSegment + kEffectsTablesParagraphs;

// A machine whose WorkBuffer holds a picture like the intro's: indices up to
// 49, what the blur meets in every frame.
struct BenchMachine {
    machine::PcMachine machine;
    WorkBuffer buffer{kSegment};

    BenchMachine() {
        machine.makeCurrent();
        introWorkBuffer = buffer;
        effects.tablesSegment = kEffectsTablesSegment;
        render3d.tablesSegment = kRender3dTablesSegment;
        uint8_t* cells = machine.memory() + (uint32_t{kSegment} << 4);
        std::mt19937 random(1);
        for (uint32_t i = 0; i < uint32_t{kWorkWidth} * kPictureRows; ++i) cells[i] = random() % 50;
    }
};

void blurReference(benchmark::State& state) {
    BenchMachine m;
    for (auto _ : state) flameBlurReference(m.buffer);
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(blurReference);

void blurProduction(benchmark::State& state) {
    BenchMachine m;
    for (auto _ : state) flameBlurPass(m.buffer);
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(blurProduction);

// The form the DOS build runs: rows through the far-memory row accessors.
void blurRowCopies(benchmark::State& state) {
    BenchMachine m;
    for (auto _ : state) flameBlurPassRowCopies(m.buffer);
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(blurRowCopies);

// Any byte: the wrapping form of the lanes on every row.
void blurProductionAnyByte(benchmark::State& state) {
    BenchMachine m;
    uint8_t* cells = m.machine.memory() + (uint32_t{kSegment} << 4);
    for (uint32_t i = 0; i < uint32_t{kWorkWidth} * kPictureRows; i += 97) cells[i] = 200;
    for (auto _ : state) {
        cells[0] = 200;  // the blur leaves values below 128; keep one high in each frame
        for (uint32_t i = 0; i < uint32_t{kWorkWidth} * kPictureRows; i += kWorkWidth) cells[i] = 200;
        flameBlurPass(m.buffer);
    }
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(blurProductionAnyByte);

void mainLoopFrame(benchmark::State& state) {
    BenchMachine m;
    auto& tables = *reinterpret_cast<EffectsTables*>(platform::farPointer(kEffectsTablesSegment, 0));
    for (auto& glyph : tables.fontGlyphs.glyph) {
        for (int i = 0; i < 64; ++i) glyph[i] = (i * 7 + 3) % 5 == 0 ? 15 : 0;
    }
    initScene();
    generateCloud();
    buildMessageLines();
    // Start on the longest line, and make every frame a beat frame.
    int16_t longest = 0;
    for (int16_t k = 0; k <= effects.messageLines.lastLine; ++k) {
        const auto length = [&](int16_t line) {
            return tables.messageText.lineEnd[line] - tables.messageText.lineStart[line];
        };
        if (length(k) > length(longest)) longest = k;
    }
    for (auto _ : state) {
        effects.messageLines.currentLine = longest;
        animateObject();
        drawDotField(render3d.scenePhase);
        drawBeatText(1);  // every frame a beat: the dearest frame
        flameBlurAndPresent(m.buffer);
    }
}
BENCHMARK(mainLoopFrame);

void printRatio(const bench::RatioReporter& runs) {
    const bench::MeasuredRun* reference = runs.find("blurReference");
    const bench::MeasuredRun* production = runs.find("blurProduction");
    if (!reference || !production) return;
    std::printf("\nblur: production pass takes 1/%.1f of the plain pass's time (target 1/20 or less)\n",
                reference->secondsPerIteration / production->secondsPerIteration);
}

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, printRatio); }
