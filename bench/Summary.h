// Reads the figures back after the run and prints the targets' ratios.
#ifndef CVCLIENTCFG_BENCH_SUMMARY_H
#define CVCLIENTCFG_BENCH_SUMMARY_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cvclientcfg_bench {

// The console report, plus the CPU time per iteration of every repetition of
// every benchmark, by name.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override;

    // The median over the repetitions, in seconds; none when it did not run.
    std::optional<double> medianSeconds(const std::string& name) const;
    // The same of wall time, for benchmarks that time whole processes.
    std::optional<double> medianRealSeconds(const std::string& name) const;
    // The largest value of a counter over the repetitions.
    std::optional<double> largestCounter(const std::string& name, const std::string& counter) const;

private:
    std::map<std::string, std::vector<double>> secondsByName_;
    std::map<std::string, double> reportedMedians_;
    std::map<std::string, std::vector<double>> realSecondsByName_;
    std::map<std::string, double> reportedRealMedians_;
    std::map<std::string, std::map<std::string, double>> largestCounters_;
};

struct HeapPeak {
    std::size_t declarationBytes;
    std::size_t peakBytes;
};

// Prints each figure that a target reads and the ratio: with PASS or FAIL
// when the run is judged, else only whether it lies within the limit.
// Returns how many targets failed or could not be measured; whether that
// fails anything is the caller's choice.
int printSummary(const SummaryReporter& figures, const std::optional<HeapPeak>& heap, bool judged);

}  // namespace cvclientcfg_bench

#endif  // CVCLIENTCFG_BENCH_SUMMARY_H
