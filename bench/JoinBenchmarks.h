// The cost of joining records into a declaration (joinRecords).
#ifndef CVCLIENTCFG_BENCH_JOINBENCHMARKS_H
#define CVCLIENTCFG_BENCH_JOINBENCHMARKS_H

namespace cvclientcfg_bench {

// Registers the join benchmarks with Google Benchmark.
void registerJoinBenchmarks();

}  // namespace cvclientcfg_bench

#endif  // CVCLIENTCFG_BENCH_JOINBENCHMARKS_H
