// Nine active channels (a chord with feedback, vibrato and tremolo) rendered
// at the chip's rate, reported as a real-time factor: seconds of sound per
// second of one core. A plain sine-table oscillator loop writing the same
// number of samples runs in the same process; the ratio of the two is
// printed at the end, so machines of different speed can be compared.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "machine/opl2/opl2.h"
#include "platform/pc_hardware.h"

namespace {

constexpr size_t kSamplesPerIteration = kOplSampleRateHz;  // one second of sound

void writeChord(opl2::Chip& chip, uint8_t sustainRelease) {
    chip.writeRegister(0x01, 0x20);
    chip.writeRegister(0xBD, 0xC0);  // deep tremolo and vibrato
    const int fNumbers[9] = {345, 435, 517, 345, 435, 517, 580, 651, 690};
    for (int ch = 0; ch < 9; ++ch) {
        uint8_t op = uint8_t(ch / 3 * 8 + ch % 3);
        chip.writeRegister(0x20 + op, 0xE1);  // AM, VIB, EGT, MULT 1
        chip.writeRegister(0x23 + op, 0xE2);  // AM, VIB, EGT, MULT 2
        chip.writeRegister(0x40 + op, 0x12);
        chip.writeRegister(0x43 + op, 0x04);
        chip.writeRegister(0x60 + op, 0xF3);
        chip.writeRegister(0x63 + op, 0xE4);
        chip.writeRegister(0x80 + op, sustainRelease);
        chip.writeRegister(0x83 + op, sustainRelease);
        chip.writeRegister(0xE0 + op, uint8_t(ch % 2));
        chip.writeRegister(uint8_t(0xC0 + ch), uint8_t(0x0A | (ch == 8)));  // FB 5; one additive
        chip.writeRegister(uint8_t(0xA0 + ch), uint8_t(fNumbers[ch] & 0xFF));
        chip.writeRegister(uint8_t(0xB0 + ch), uint8_t(0x20 | (3 + ch / 3) << 2 | fNumbers[ch] >> 8));
    }
}

void reportRealTime(benchmark::State& state, size_t samplesPerIteration) {
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()) * double(samplesPerIteration) / opl2::kSampleRateHz, benchmark::Counter::kIsRate);
}

// The chord held: envelopes settle and stay.
void BM_Opl2NineChannelChord(benchmark::State& state) {
    opl2::Chip chip;
    chip.setVectorPath(state.range(0) != 0);
    if (state.range(0) && !chip.vectorPathActive()) {
        state.SkipWithError("this CPU has no AVX-512 (BW, VBMI) path");
        return;
    }
    writeChord(chip, 0x24);
    std::vector<int16_t> out(kSamplesPerIteration);
    chip.generate(out.data(), out.size());  // past the attack and decay
    for (auto _ : state) {
        chip.generate(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    reportRealTime(state, kSamplesPerIteration);
}
// Argument 1: the AVX-512 path where the CPU has it; 0: the portable path.
BENCHMARK(BM_Opl2NineChannelChord)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The chord struck again every 100 ms, so envelopes keep moving.
void BM_Opl2NineChannelChordStruck(benchmark::State& state) {
    opl2::Chip chip;
    chip.setVectorPath(state.range(0) != 0);
    if (state.range(0) && !chip.vectorPathActive()) {
        state.SkipWithError("this CPU has no AVX-512 (BW, VBMI) path");
        return;
    }
    writeChord(chip, 0x36);
    constexpr size_t kStrike = 4972;
    std::vector<int16_t> out(kStrike);
    for (auto _ : state) {
        for (size_t done = 0; done + kStrike <= kSamplesPerIteration; done += kStrike) {
            for (int ch = 0; ch < 9; ++ch) {
                uint8_t b0 = chip.registerValue(uint8_t(0xB0 + ch));
                chip.writeRegister(uint8_t(0xB0 + ch), b0 & 0x1F);
                chip.writeRegister(uint8_t(0xB0 + ch), b0 | 0x20);
            }
            chip.generate(out.data(), out.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    reportRealTime(state, kSamplesPerIteration / kStrike * kStrike);
}
BENCHMARK(BM_Opl2NineChannelChordStruck)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Reference: nine phase-accumulator oscillators through a 1024-entry sine
// table, summed and saturated into the same number of 16-bit samples.
void BM_ReferenceSineTableLoop(benchmark::State& state) {
    std::vector<int16_t> table(1024);
    for (int i = 0; i < 1024; ++i) table[size_t(i)] = int16_t(4084 * std::sin(2 * std::numbers::pi * i / 1024));
    uint32_t phase[9] = {}, step[9];
    for (int k = 0; k < 9; ++k) step[k] = uint32_t(9000 + 1700 * k) << 13;
    std::vector<int16_t> out(kSamplesPerIteration);
    for (auto _ : state) {
        for (size_t s = 0; s < out.size(); ++s) {
            int32_t sum = 0;
            for (int k = 0; k < 9; ++k) {
                sum += table[phase[k] >> 22];
                phase[k] += step[k];
            }
            out[s] = int16_t(std::clamp(sum, -32768, 32767));
        }
        benchmark::DoNotOptimize(out.data());
    }
    reportRealTime(state, kSamplesPerIteration);
}
BENCHMARK(BM_ReferenceSineTableLoop)->Unit(benchmark::kMillisecond);

// How many times slower than the reference loop each emulator case is.
void printRatios(const bench::RatioReporter& runs) {
    const bench::MeasuredRun* ref = runs.find("BM_ReferenceSineTableLoop");  // has no arguments
    if (!ref || !ref->counters.count("realtime_factor")) return;
    const double reference = ref->counters.at("realtime_factor");
    if (reference <= 0) return;
    for (const auto& [name, run] : runs.runs()) {
        const auto factor = run.counters.find("realtime_factor");
        if (&run == ref || factor == run.counters.end()) continue;
        const double f = factor->second;
        std::printf("%s: %.0fx real time, %.1f%% of the reference loop's %.0fx (reference/emulator %.1f)\n",
                    name.c_str(), f, 100.0 * f / reference, reference, reference / f);
    }
}

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, printRatios); }
