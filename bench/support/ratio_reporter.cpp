/*
 * Keeps one time and set of counters per benchmark name as results arrive, so the summary can look
 * them up after the console output ends.
 */
#include "bench/support/ratio_reporter.h"

#include <utility>

namespace bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.iterations <= 0 || run.error_occurred || !(median || run.run_type == Run::RT_Iteration)) continue;
        // Built from function name and arguments alone, so a manual-time run is found as
        // "playerTickOfKind/playerTickRow", without a timing suffix.
        const std::string name = run.run_name.function_name +
                                 (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        // Repetitions are reported before their aggregates, so the median overwrites them under
        // the same key.
        runs_[name] = {run.real_accumulated_time / double(run.iterations), run.counters};
    }
    ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    if (summary_) summary_(*this);
}

const MeasuredRun* RatioReporter::find(const std::string& name) const {
    const auto it = runs_.find(name);
    return it == runs_.end() ? nullptr : &it->second;
}

int runBenchmarks(int argc, char** argv, RatioReporter::Summary summary,
                  benchmark::ConsoleReporter::OutputOptions options) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows; what remains is unrecognized.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(summary), options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
