#!/usr/bin/env bash
# Builds the benchmark suite (in the unit tree) and runs it once, briefly, so
# that it keeps building and running. The figures are printed but never
# judged here: on a shared CI machine they mean little, and only a crash
# fails the stage. Measure with bench/run.sh on a quiet machine instead. The
# tool is compared with the library at a small size only: the 1 MiB and
# 16 MiB comparisons take a while and are for bench/run.sh.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
build_tree unit cvclientcfg_bench
timeout 300 "$(tree_of unit)/bin/cvclientcfg_bench" --benchmark_min_time=0.01 --benchmark_color=false --tool_sizes=64KiB \
    || fail "the benchmark suite did not run through"
