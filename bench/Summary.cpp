/*
 * Collects the results of the benchmark runs and turns them into a table of figures and a list of
 * targets. ReportRuns files times and counters under the benchmark's name while the suite runs;
 * printSummary, called afterwards, looks them up by the names that the registering code also uses.
 * A figure that was not measured travels as an empty optional through the lookups and quotients
 * until it is printed. The result is the number of unmet targets, and a target without a
 * measurement counts as unmet.
 */
#include "Summary.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CallBenchmarks.h"
#include "ToolComparison.h"

namespace cvclientcfg_bench {
namespace {

// The reference points into the static table of declarationSizes() and so stays valid. An unknown
// label gives the last entry, which is the largest size.
const DeclarationSize& sizeLabelled(const std::string& label) {
    for (const DeclarationSize& size : declarationSizes()) {
        if (label == size.label) {
            return size;
        }
    }
    return declarationSizes().back();
}

void printFigure(const char* what, const std::optional<double>& seconds) {
    if (seconds) {
        // Figures are held in seconds and shown in microseconds: 0.00025 appears as 250.000.
        std::printf("  %-44s %14.3f us\n", what, *seconds * 1e6);
    } else {
        std::printf("  %-44s %14s\n", what, "not run");
    }
}

// Returns whether the target is met. A run that judges (--judge_targets)
// says PASS or FAIL; a run that does not, such as a brief one on a shared
// machine, only says where the ratio lies.
bool printTarget(int number, const char* what, const std::optional<double>& ratio, double limit, bool judged) {
    if (ratio) {
        // A ratio equal to the limit still meets it. The verdict's wording depends on judged, but
        // the returned value does not, so callers count a missed target in either kind of run.
        const bool met = *ratio <= limit;
        const char* verdict = judged ? (met ? "PASS" : "FAIL") : (met ? "within" : "above (not judged)");
        std::printf("  (%d) %-62s %8.3f  <= %-5.2f %s\n", number, what, *ratio, limit, verdict);
        return met;
    }
    // A missing ratio is reported as not met, so a run that skips benchmarks cannot end with a
    // count of zero.
    std::printf("  (%d) %-62s %8s  <= %-5.2f %s\n", number, what, "n/a", limit, "NOT MEASURED");
    return false;
}

// A target retired because the call's fixed cost is bound by the
// allocations that the pinned interfaces make (bench/README.md, "What stands
// between the library and the targets it misses"): its ratio is shown
// beside its old limit, for information, and never judged.
void printRetired(int number, const char* what, const std::optional<double>& ratio, double limit) {
    // Prints nothing when there is no ratio, unlike printTarget, because no count depends on this
    // line.
    if (ratio) {
        std::printf("  (%d) %-62s %8.3f  (retired, was <= %.2f: for information)\n", number, what, *ratio, limit);
    }
}

// The sizes at which a call's fixed cost, not its conversions, decides the
// ratio to the floor: a typical declaration and those of about its size.
bool boundByTheFixedCost(const DeclarationSize& size) { return size.bytes < 1024; }

void printInformation(const char* what, const std::optional<double>& ratio) {
    if (ratio) {
        std::printf("  (-) %-62s %8.3f  (for information)\n", what, *ratio);
    }
}

// Empty if either side is missing or the denominator is not positive. This lets calls be nested,
// as the growth target does, without checks in between.
std::optional<double> quotient(const std::optional<double>& numerator, const std::optional<double>& denominator) {
    if (!numerator || !denominator || *denominator <= 0) {
        return std::nullopt;
    }
    return *numerator / *denominator;
}

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
    // The base class still prints the usual console table; the code after it only collects.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Failed runs would distort the medians, and a run without iterations has no time per
        // iteration.
        if (run.error_occurred || run.iterations <= 0) {
            continue;
        }
        // The adjusted time is per iteration in the run's own unit, and the multiplier is the
        // number of those units in a second: 250 us / 1e6 = 0.00025 s. Benchmarks registered in
        // different units thus become comparable.
        const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        const double realSeconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        // The run name carries no aggregate suffix, so repetitions and their aggregates are filed
        // under the same key.
        const std::string name = run.run_name.str();
        if (run.run_type == Run::RT_Iteration) {
            secondsByName_[name].push_back(seconds);
            realSecondsByName_[name].push_back(realSeconds);
            for (const auto& [counter, value] : run.counters) {
                // Creates the entry as 0 when the counter is first seen, then keeps the largest
                // value over the repetitions.
                double& largest = largestCounters_[name][counter];
                largest = std::max(largest, static_cast<double>(value));
            }
        } else if (run.aggregate_name == "median") {
            // With --benchmark_report_aggregates_only the repetitions
            // themselves are not reported.
            reportedMedians_[name] = seconds;
            reportedRealMedians_[name] = realSeconds;
        } else if (run.aggregate_name == "max") {
            for (const auto& [counter, value] : run.counters) {
                // This aggregate is already the maximum over the repetitions, so it is stored as
                // it stands.
                largestCounters_[name][counter] = static_cast<double>(value);
            }
        }
    }
}

namespace {

// Prefers the repetitions themselves and falls back on the median that the benchmark library
// reported. The result is empty when neither exists.
std::optional<double> medianOf(const std::map<std::string, std::vector<double>>& byName,
                               const std::map<std::string, double>& reported, const std::string& name) {
    const auto found = byName.find(name);
    if (found == byName.end() || found->second.empty()) {
        const auto median = reported.find(name);
        return median == reported.end() ? std::nullopt : std::optional<double>(median->second);
    }
    // Sorts a copy, since the stored times are const here. An odd count gives the middle value; an
    // even one the mean of the middle two, so 1, 2, 4, 9 gives 3.
    std::vector<double> seconds = found->second;
    std::sort(seconds.begin(), seconds.end());
    const std::size_t middle = seconds.size() / 2;
    return seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
}

// The tool's targets beside the library: time and peak memory of whole
// processes on the same file. Returns how many were not met.
int printToolTargets(const SummaryReporter& figures, bool judged) {
    // Without tool sizes there is nothing to compare, so no headings appear and nothing counts as
    // unmet.
    if (toolSizes().empty()) {
        return 0;
    }
    std::printf("\nThe tool beside the library (whole processes on the same file, median wall time):\n");
    for (const DeclarationSize& size : toolSizes()) {
        for (const DeclarationKind kind : declarationKinds) {
            for (const Process process : processes) {
                // The first name is the key under which the results were filed, the second is only
                // for display.
                const std::string name = processReportName(process, size, kind);
                const std::string shown = processName(process, size, kind);
                const auto seconds = figures.medianRealSeconds(name);
                const auto peak = figures.largestCounter(name, "peak_KiB");
                // Time and peak share one line, so both must have been measured for it to show
                // figures.
                if (seconds && peak) {
                    std::printf("  %-50s %11.1f ms %9.0f KiB peak\n", shown.c_str(), *seconds * 1e3, *peak);
                } else {
                    std::printf("  %-50s %14s\n", shown.c_str(), "not run");
                }
            }
        }
    }
    std::printf("\nTargets of the tool:\n");
    int unmet = 0;
    for (const DeclarationSize& size : toolSizes()) {
        for (const DeclarationKind kind : declarationKinds) {
            const std::string what = std::string(size.label) + ", " + kindLabel(kind);
            const std::string library = processReportName(Process::library, size, kind);
            const auto seconds = [&](Process process) {
                return figures.medianRealSeconds(processReportName(process, size, kind));
            };
            // The time targets were set on the suite's first two shapes; on
            // the others the ratios are shown.
            const bool timed = kind == DeclarationKind::distinctKeys || kind == DeclarationKind::repeatedKeys;
            const auto configureRatio = quotient(seconds(Process::toolConfigure), seconds(Process::library));
            const auto checkRatio = quotient(seconds(Process::toolCheck), seconds(Process::library));
            if (timed) {
                // printTarget returns true when the target is met, so its negation adds 1 for each
                // miss.
                unmet += !printTarget(6, ("tool configure / library, " + what).c_str(), configureRatio, 5.0, judged);
                unmet += !printTarget(7, ("tool check / library, " + what).c_str(), checkRatio, 10.0, judged);
            } else {
                printInformation(("tool configure / library, " + what).c_str(), configureRatio);
                printInformation(("tool check / library, " + what).c_str(), checkRatio);
            }
            printInformation(("tool json check / tool check, " + what).c_str(),
                             quotient(seconds(Process::toolJsonCheck), seconds(Process::toolCheck)));
            for (const Process process : toolProcesses) {
                // Memory is judged for every shape, not just the timed ones. A peak of 90000 KiB
                // against the library's 30000 gives 3.0, which still passes.
                unmet += !printTarget(
                    8, ("peak memory, " + std::string(processLabel(process)) + " / library, " + what).c_str(),
                    quotient(figures.largestCounter(processReportName(process, size, kind), "peak_KiB"),
                             figures.largestCounter(library, "peak_KiB")),
                    3.0, judged);
            }
        }
    }
    return unmet;
}

}  // namespace

// CPU time, which the figures and targets of single calls use.
std::optional<double> SummaryReporter::medianSeconds(const std::string& name) const {
    return medianOf(secondsByName_, reportedMedians_, name);
}

// Wall time, used for the comparison of whole processes.
std::optional<double> SummaryReporter::medianRealSeconds(const std::string& name) const {
    return medianOf(realSecondsByName_, reportedRealMedians_, name);
}

std::optional<double> SummaryReporter::largestCounter(const std::string& name, const std::string& counter) const {
    // Looks up with find because operator[] would insert, which a const method cannot do, and
    // would make a missing counter look like 0.
    const auto found = largestCounters_.find(name);
    if (found == largestCounters_.end()) {
        return std::nullopt;
    }
    const auto value = found->second.find(counter);
    return value == found->second.end() ? std::nullopt : std::optional<double>(value->second);
}

int printSummary(const SummaryReporter& figures, const std::optional<HeapPeak>& heap, bool judged) {
    // These two sizes are the ends of the growth target. They are found by label, so renaming a
    // label in declarationSizes() would silently select the last size instead.
    const DeclarationSize& small = sizeLabelled("1MiB");
    const DeclarationSize& large = sizeLabelled("16MiB");
    const auto uids = figures.medianSeconds(uidsName());
    const auto typical = figures.medianSeconds(typicalConfigureName());
    const auto typicalFloor = figures.medianSeconds(typicalConversionFloorName());
    const auto setlocaleFloor = figures.medianSeconds(setlocaleFloorName());
    const auto handOutFloor = figures.medianSeconds(handOutFloorName());
    const auto configureSmall = figures.medianSeconds(configureName(small));
    const auto configureLarge = figures.medianSeconds(configureName(large));
    const auto floorSmall = figures.medianSeconds(conversionFloorName(small));
    const auto floorLarge = figures.medianSeconds(conversionFloorName(large));

    std::printf("\nFigures (median CPU time per call over the repetitions, LANG=C.UTF-8):\n");
    printFigure(uidsName().c_str(), uids);
    printFigure(typicalConfigureName().c_str(), typical);
    for (const DeclarationSize& size : declarationSizes()) {
        printFigure(configureName(size).c_str(), figures.medianSeconds(configureName(size)));
    }
    printFigure(setlocaleFloorName().c_str(), setlocaleFloor);
    printFigure(handOutFloorName().c_str(), handOutFloor);
    printFigure(typicalConversionFloorName().c_str(), typicalFloor);
    for (const DeclarationSize& size : declarationSizes()) {
        printFigure(conversionFloorName(size).c_str(), figures.medianSeconds(conversionFloorName(size)));
    }
    // Only the largest size is shown, as the reused-storage benchmark is registered for that one
    // alone.
    printFigure(reusedStorageConversionName(large).c_str(), figures.medianSeconds(reusedStorageConversionName(large)));
    if (heap) {
        std::printf("  %-44s %14zu bytes for %zu declaration bytes\n", "peak heap of configureClient/16MiB",
                    heap->peakBytes, heap->declarationBytes);
    }

    std::printf(
        "  (floor/mbstowcs+wcstombs: one pass of each conversion of the same text, each into new\n"
        "   storage; the reused-storage figure converts into buffers allocated once.\n"
        "   floor/new char[11]+uselocale pair: an 11-byte text handed out, converted in a locale\n"
        "   of the calling thread)\n");
    std::printf("\nTargets:\n");
    int unmet = 0;
    printRetired(1, "configureClient(typical) / floor(typical)", quotient(typical, typicalFloor), 1.5);
    for (const DeclarationSize& size : declarationSizes()) {
        const std::string what = std::string("configureClient(") + size.label + ") / floor(" + size.label + ")";
        const auto ratio =
            quotient(figures.medianSeconds(configureName(size)), figures.medianSeconds(conversionFloorName(size)));
        // Of the current sizes only 100B falls below the bound; 1KiB is exactly 1024 bytes and is
        // therefore judged.
        if (boundByTheFixedCost(size)) {
            printRetired(1, what.c_str(), ratio, 1.5);
        } else {
            unmet += !printTarget(1, what.c_str(), ratio, 1.5, judged);
        }
    }
    printRetired(2, "getDiscoveredUIDs+releaseBuffer / new char[11]+uselocale pair", quotient(uids, handOutFloor), 3.0);
    std::optional<double> bytesPerByte;
    // Stays empty when the heap was not measured, which makes target 3 unmet. A peak of 64 MiB for
    // a 16 MiB declaration would give 4.0, inside the limit of 5.0.
    if (heap && heap->declarationBytes > 0) {
        bytesPerByte = static_cast<double>(heap->peakBytes) / static_cast<double>(heap->declarationBytes);
    }
    unmet += !printTarget(3, "peak heap of configureClient(16MiB), bytes per byte", bytesPerByte, 5.0, judged);
    // Compares how the call and the floor scale, not how fast they are: if the call takes 17.6
    // times as long at 16 MiB as at 1 MiB and the floor 16 times, the ratio is 1.1.
    unmet += !printTarget(4, "growth 1MiB->16MiB: configureClient / floor",
                          quotient(quotient(configureLarge, configureSmall), quotient(floorLarge, floorSmall)), 1.25,
                          judged);
    unmet += !printTarget(5, "getDiscoveredUIDs+releaseBuffer / setlocale(LC_ALL,\"\")", quotient(uids, setlocaleFloor),
                          0.5, judged);
    printInformation("configureClient(typical) / setlocale(LC_ALL,\"\")", quotient(typical, setlocaleFloor));
    printInformation("configureClient(16MiB) / conversions in reused storage",
                     quotient(configureLarge, figures.medianSeconds(reusedStorageConversionName(large))));
    // The tool's section is printed by this call, so it follows the library's targets, and its
    // misses join the same total.
    return unmet + printToolTargets(figures, judged);
}

}  // namespace cvclientcfg_bench
