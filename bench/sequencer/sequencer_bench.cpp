// playerTick on the embedded song over the host PC model (synthesizer
// present, port logging off): whole ticks as the timer interrupt plays them,
// and row ticks and effect ticks alone, each started from the player's state
// before that tick of the song. The reference, measured in the same run, is
// the port traffic those ticks make without the sequencer: the same register
// writes replayed with the driver's pattern (index, 6 status reads, data, 22
// status reads). The ratio says what the sequencer's own work adds to the
// I/O it cannot avoid.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "machine/pc_machine.h"
#include "music/embedded_song.h"
#include "music/music_state.h"
#include "music/opl_driver.h"
#include "music/player_state.h"
#include "music/sequencer.h"
#include "music/timer_service.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// The PIT at the slowest rate the song sets: its ticks per second.
constexpr double kSongTicksPerSecond = double(machine::kPitClockHz) / kSlowestTimerDivisor;
// A song that never comes back to a row it played still ends its trace here.
constexpr size_t kMaxTraceTicks = size_t{1} << 20;

enum class TickKind { kAny, kRow, kEffect };

// The player started as the intro starts it, on a machine of its own.
class SongMachine {
public:
    SongMachine() : machine_(machine::MachineConfig{.synthPresent = true, .logPorts = false}) {
        machine_.makeCurrent();
        startMusic(kEmbeddedSong, state_, 0);
        // The loop starts at the first row the song plays a second time (an
        // intro that plays once comes before it); the player waits there.
        std::set<std::pair<int, int>> played;
        for (size_t i = 0; i < kMaxTraceTicks; ++i) {
            if (rowTickNext() && !played.insert({state_.orderPos, state_.row}).second) {
                loopOrderPos_ = state_.orderPos;
                loopRow_ = state_.row;
                break;
            }
            playerTick();
        }
    }

    bool rowTickNext() const { return state_.tickCounter == 1; }
    bool atLoopStart() const { return rowTickNext() && state_.orderPos == loopOrderPos_ && state_.row == loopRow_; }
    machine::PcMachine& machine() { return machine_; }

    // The player's whole state as it was before some tick of the song.
    struct Snapshot {
        PlayerState state;
        SequencerState sequencer;
    };
    Snapshot snapshot() const { return {state_, music.sequencer}; }
    void restore(const Snapshot& s) {
        state_ = s.state;
        music.sequencer = s.sequencer;
    }

private:
    machine::PcMachine machine_;
    PlayerState state_{};
    int loopOrderPos_ = 0;
    int loopRow_ = 0;
};

struct TraceTick {
    bool row;
    size_t index;  // in the song's ticks and snapshots
    size_t firstWrite;
    size_t writeCount;
};

// One loop of the song, from the row it comes back to until it comes back: every
// tick's kind, the player's state before it and the register writes it made.
struct SongTrace {
    std::vector<TraceTick> ticks;
    std::vector<SongMachine::Snapshot> before;
    std::vector<machine::OplWrite> writes;

    std::vector<TraceTick> ticksOf(TickKind kind) const {
        std::vector<TraceTick> out;
        for (const TraceTick& t : ticks) {
            if (kind == TickKind::kAny || t.row == (kind == TickKind::kRow)) out.push_back(t);
        }
        return out;
    }
};

const SongTrace& songTrace() {
    static const SongTrace trace = [] {
        SongTrace t;
        SongMachine song;
        song.machine().setOplWriteLog(&t.writes);
        do {
            const bool row = song.rowTickNext();
            const size_t firstWrite = t.writes.size();
            t.before.push_back(song.snapshot());
            playerTick();
            t.ticks.push_back({row, t.ticks.size(), firstWrite, t.writes.size() - firstWrite});
        } while (!song.atLoopStart() && t.ticks.size() < kMaxTraceTicks);
        song.machine().setOplWriteLog(nullptr);
        return t;
    }();
    return trace;
}

// What oplWrite does at the ports, and nothing else.
inline void replayWrites(const machine::OplWrite* writes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        platform::outByte(kOplIndexPort, writes[i].reg);
        for (uint8_t k = 0; k < kOplWaitsAfterIndex; ++k) benchmark::DoNotOptimize(platform::inByte(kOplIndexPort));
        platform::outByte(kOplDataPort, writes[i].value);
        for (uint8_t k = 0; k < kOplWaitsAfterData; ++k) benchmark::DoNotOptimize(platform::inByte(kOplIndexPort));
    }
}

void setTickCounters(benchmark::State& state) {
    state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Whole ticks: the song as the timer interrupt plays it.
void playerTickAll(benchmark::State& state) {
    SongMachine song;
    for (auto _ : state) playerTick();
    setTickCounters(state);
}
BENCHMARK(playerTickAll);

// Row or effect ticks alone: before each, the player's state is set back,
// untimed, to what it was before that tick of the song.
void playerTickOfKind(benchmark::State& state, TickKind kind) {
    const SongTrace& trace = songTrace();
    const std::vector<TraceTick> ticks = trace.ticksOf(kind);
    if (ticks.empty()) {
        state.SkipWithError("the song has no ticks of this kind");
        return;
    }
    SongMachine song;
    size_t next = 0;
    for (auto _ : state) {
        song.restore(trace.before[ticks[next].index]);
        const auto start = Clock::now();
        playerTick();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (++next == ticks.size()) next = 0;
    }
    setTickCounters(state);
}
BENCHMARK_CAPTURE(playerTickOfKind, playerTickRow, TickKind::kRow)->UseManualTime();
BENCHMARK_CAPTURE(playerTickOfKind, playerTickEffect, TickKind::kEffect)->UseManualTime();

// The reference: each tick's writes through the ports, in the song's order.
void portTrafficAll(benchmark::State& state) {
    const SongTrace& trace = songTrace();
    SongMachine machine;
    size_t next = 0;
    for (auto _ : state) {
        const TraceTick& t = trace.ticks[next];
        replayWrites(trace.writes.data() + t.firstWrite, t.writeCount);
        if (++next == trace.ticks.size()) next = 0;
    }
    setTickCounters(state);
}
BENCHMARK(portTrafficAll);

// Timed per tick like playerTickOfKind, so both carry the same clock reads.
void portTrafficOfKind(benchmark::State& state, TickKind kind) {
    const SongTrace& trace = songTrace();
    const std::vector<TraceTick> ticks = trace.ticksOf(kind);
    if (ticks.empty()) {
        state.SkipWithError("the song has no ticks of this kind");
        return;
    }
    SongMachine machine;
    size_t next = 0;
    for (auto _ : state) {
        const TraceTick& t = ticks[next];
        const auto start = Clock::now();
        replayWrites(trace.writes.data() + t.firstWrite, t.writeCount);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (++next == ticks.size()) next = 0;
    }
    setTickCounters(state);
}
BENCHMARK_CAPTURE(portTrafficOfKind, portTrafficRow, TickKind::kRow)->UseManualTime();
BENCHMARK_CAPTURE(portTrafficOfKind, portTrafficEffect, TickKind::kEffect)->UseManualTime();

// Each kind of tick against its reference.
void tickLine(const bench::RatioReporter& runs, const char* label, const std::string& tick,
              const std::string& reference, double writes) {
    const bench::MeasuredRun* t = runs.find(tick);
    const bench::MeasuredRun* r = runs.find(reference);
    if (!t) return;
    std::printf("  %-13s %8.0f ticks/s (%.0fx the song's rate), %5.1f register writes a tick", label,
                1.0 / t->secondsPerIteration, 1.0 / t->secondsPerIteration / kSongTicksPerSecond, writes);
    if (r)
        std::printf(", %.2fx the time of their port traffic alone", t->secondsPerIteration / r->secondsPerIteration);
    std::printf("\n");
}

void printSummary(const bench::RatioReporter& runs) {
    const SongTrace& trace = songTrace();
    const auto writesPerTick = [&](TickKind kind) {
        const std::vector<TraceTick> ticks = trace.ticksOf(kind);
        size_t writes = 0;
        for (const TraceTick& t : ticks) writes += t.writeCount;
        return ticks.empty() ? 0.0 : double(writes) / double(ticks.size());
    };
    std::printf("\nsequencer: one loop of the song is %zu ticks (%zu row ticks); the song needs %.1f ticks/s\n",
                trace.ticks.size(), trace.ticksOf(TickKind::kRow).size(), kSongTicksPerSecond);
    tickLine(runs, "whole ticks:", "playerTickAll", "portTrafficAll", writesPerTick(TickKind::kAny));
    tickLine(runs, "row ticks:", "playerTickOfKind/playerTickRow", "portTrafficOfKind/portTrafficRow",
             writesPerTick(TickKind::kRow));
    tickLine(runs, "effect ticks:", "playerTickOfKind/playerTickEffect", "portTrafficOfKind/portTrafficEffect",
             writesPerTick(TickKind::kEffect));
}

}  // namespace

int main(int argc, char** argv) {
    // Repetitions in random order, so a change of load on a shared machine
    // falls on a tick and its reference alike; flags given later win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleaving, aggregatesOnly});
    // Colour only on a terminal: the summary is read from files too.
    return bench::runBenchmarks(int(args.size()), args.data(), printSummary,
                                isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                       : benchmark::ConsoleReporter::OO_Tabular);
}
