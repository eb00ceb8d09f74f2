// The benchmark suite. Every figure is taken with the environment naming
// C.UTF-8 through LANG alone, so that the library and the floor convert in the
// same locale whatever the shell that started the suite had set.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "CallBenchmarks.h"
#include "CountingAllocator.h"
#include "Declarations.h"
#include "Summary.h"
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

}  // namespace

int main(int argc, char** argv) {
    useOnlyLangCUtf8();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    cvclientcfg_bench::registerCallBenchmarks();
    cvclientcfg_bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    cvclientcfg_bench::printSummary(reporter, measureHeapPeak());
    return 0;
}
