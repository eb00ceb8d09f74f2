#!/usr/bin/env bash
# Builds the benchmark suite (Release) and runs it: every figure, then the
# ratios of the performance targets with PASS or FAIL; exits 1 when a target
# is not met. The figures are medians over repetitions; extra arguments go to
# Google Benchmark, e.g.
#   bench/run.sh --benchmark_repetitions=9
# Build tree: $CVCLIENTCFG_BENCH_BUILD (default: build-bench).
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CVCLIENTCFG_BENCH_BUILD:-$source_dir/build-bench}"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCVCLIENTCFG_BUILD_BENCHMARKS=ON \
    -DCVCLIENTCFG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target cvclientcfg_bench -j "$(nproc)" >/dev/null
exec "$build/bin/cvclientcfg_bench" --judge_targets --benchmark_repetitions=5 "$@"
