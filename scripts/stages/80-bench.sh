#!/usr/bin/env bash
# Builds the benchmark suite and runs it once, briefly, so that it keeps
# building and running. The figures are printed but never judged here: on a
# shared CI machine they mean little, and only a crash fails the stage.
# Measure with bench/run.sh on a quiet machine instead.
set -euo pipefail
build="$CVCLIENTCFG_BUILD_ROOT/bench"
cmake -S "$CVCLIENTCFG_SOURCE_DIR" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCVCLIENTCFG_WERROR=ON \
    -DCVCLIENTCFG_BUILD_TESTS=OFF -DCVCLIENTCFG_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$CVCLIENTCFG_JOBS" --target cvclientcfg_bench
timeout 300 "$build/bin/cvclientcfg_bench" --benchmark_min_time=0.01 --benchmark_color=false
