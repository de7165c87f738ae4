#include "bench/support/ratio_reporter.h"

namespace bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.iterations <= 0 || run.error_occurred || !(median || run.run_type == Run::RT_Iteration)) continue;
        const std::string name =
            run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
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

}  // namespace bench
