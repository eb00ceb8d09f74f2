// The benchmark suite. Every figure is taken with the environment naming
// C.UTF-8 through LANG alone, so that the library and the floor convert in the
// same locale whatever the shell that started the suite had set.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "CallBenchmarks.h"
#include "CountingAllocator.h"
#include "Declarations.h"
#include "JoinBenchmarks.h"
#include "Summary.h"
#include "ToolComparison.h"
#include "cvclientcfg.h"

namespace {

void useOnlyLangCUtf8() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY",
                                 "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
                                 "LC_MEASUREMENT", "LC_IDENTIFICATION", "LOCPATH"}) {
        unsetenv(variable);
    }
    setenv("LANG", "C.UTF-8", 1);
}

// The heap that one configureClient on the largest declaration holds at its
// peak, its own message buffer included and the caller's declaration not.
std::optional<cvclientcfg_bench::HeapPeak> measureHeapPeak() {
    if (!cvclientcfg_bench::heapCounted()) {
        return std::nullopt;
    }
    const std::size_t bytes = cvclientcfg_bench::declarationSizes().back().bytes;
    const std::string declaration = cvclientcfg_bench::declarationOfSize(bytes);
    char* message = nullptr;
    std::size_t peak = 0;
    {
        const cvclientcfg_bench::HeapPeakWindow window;
        configureClient(declaration.c_str(), &message);
        releaseBuffer(&message);
        peak = window.peakBytes();
    }
    return cvclientcfg_bench::HeapPeak{bytes, peak};
}

// Google Benchmark applies --benchmark_color to its own console reporter
// only; the suite's reporter reads it the same way: "auto" (the default)
// colours a terminal, any value but false/no/off/0/f/n colours always.
benchmark::ConsoleReporter::OutputOptions consoleOptions(int argc, char** argv) {
    static const std::string flag = "--benchmark_color=";
    std::string color = "auto";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) {
            color = argv[i] + flag.size();
        }
    }
    std::transform(color.begin(), color.end(), color.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool colored = false;
    if (color == "auto") {
        const char* term = std::getenv("TERM");
        colored = isatty(STDOUT_FILENO) != 0 && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
    } else {
        colored = !(color == "false" || color == "no" || color == "off" || color == "0" || color == "f" ||
                    color == "n");
    }
    return colored ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

// Takes the suite's own flag out of the arguments before Google Benchmark
// sees them; returns whether it was there.
bool takeFlag(int& argc, char** argv, const char* flag) {
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0) {
            found = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return found;
}

}  // namespace

// --judge_targets: exit 1 when a performance target is not met (a measuring
// run on a quiet machine); without it the targets only inform.
// --tool_sizes=LABEL,...: the sizes at which the tool is compared with the
// library (default 1MiB,16MiB).
int main(int argc, char** argv) {
    useOnlyLangCUtf8();
    const bool judgeTargets = takeFlag(argc, argv, "--judge_targets");
    if (!cvclientcfg_bench::takeToolSizes(argc, argv)) {
        return 1;
    }
    const benchmark::ConsoleReporter::OutputOptions options = consoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    cvclientcfg_bench::registerCallBenchmarks();
    cvclientcfg_bench::registerJoinBenchmarks();
    cvclientcfg_bench::registerToolComparison();
    cvclientcfg_bench::SummaryReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const int unmet = cvclientcfg_bench::printSummary(reporter, measureHeapPeak(), judgeTargets);
    if (judgeTargets && unmet > 0) {
        std::fprintf(stderr, "cvclientcfg_bench: %d of the performance targets not met\n", unmet);
        return 1;
    }
    return 0;
}
