// The benchmarks of the suite and their names, which the summary reads back.
#ifndef CVCLIENTCFG_BENCH_CALLBENCHMARKS_H
#define CVCLIENTCFG_BENCH_CALLBENCHMARKS_H

#include <cstddef>
#include <string>
#include <vector>

namespace cvclientcfg_bench {

struct DeclarationSize {
    const char* label;  // as it appears in benchmark names: "1MiB"
    std::size_t bytes;
};

// From about the size of a typical declaration (100 bytes) to 16 MiB.
const std::vector<DeclarationSize>& declarationSizes();

std::string uidsName();
std::string typicalConfigureName();
std::string configureName(const DeclarationSize& size);
std::string setlocaleFloorName();
std::string handOutFloorName();
std::string typicalConversionFloorName();
std::string conversionFloorName(const DeclarationSize& size);
std::string reusedStorageConversionName(const DeclarationSize& size);

// Registers every benchmark of the suite with Google Benchmark.
void registerCallBenchmarks();

}  // namespace cvclientcfg_bench

#endif  // CVCLIENTCFG_BENCH_CALLBENCHMARKS_H
