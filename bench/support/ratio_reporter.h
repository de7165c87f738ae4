// Google Benchmark's console output, then a summary computed from the runs:
// each benchmark's time per iteration and counters, so a program can print
// how it compares with a reference measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct MeasuredRun {
    double secondsPerIteration = 0;  // manual time where the benchmark keeps its own
    std::map<std::string, benchmark::Counter> counters;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Summary = std::function<void(const RatioReporter&)>;

    explicit RatioReporter(Summary summary, OutputOptions options = OO_Defaults)
        : ConsoleReporter(options), summary_(std::move(summary)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    // The console's table, then the summary.
    void Finalize() override;

    // A run by function name, "/ARGS" appended where it has arguments; the
    // median where repetitions are aggregated. nullptr if it did not run.
    const MeasuredRun* find(const std::string& name) const;
    const std::map<std::string, MeasuredRun>& runs() const { return runs_; }

private:
    Summary summary_;
    std::map<std::string, MeasuredRun> runs_;
};

// A benchmark program's main: Google Benchmark's flags (an unknown one is an
// error, status 1), the runs, then `summary`.
int runBenchmarks(int argc, char** argv, RatioReporter::Summary summary,
                  benchmark::ConsoleReporter::OutputOptions options = benchmark::ConsoleReporter::OO_Defaults);

}  // namespace bench
