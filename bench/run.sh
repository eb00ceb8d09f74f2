#!/usr/bin/env bash
# Builds the benchmark suite (Release) and runs it: every figure, then the
# ratios of the performance targets with PASS or FAIL; exits 1 when a target
# is not met. The figures are medians over repetitions; extra arguments go to
# Google Benchmark, e.g.
#   bench/run.sh --benchmark_repetitions=9
# The tool is compared with the library at every size, 100 B to 16 MiB,
# unless the arguments give --tool_sizes. Then it writes the cost against
# the declaration's size to FIGURES/cost.dat and draws it with gnuplot
# (Debian: gnuplot-nox; without it the script fails before it builds) as
# FIGURES/cost.svg, the figure of bench/README.md.
# Build tree: $CVCLIENTCFG_BENCH_BUILD (default: build-bench); FIGURES:
# $CVCLIENTCFG_BENCH_FIGURES (default: the build tree's figures/); at most
# $CVCLIENTCFG_JOBS compilers (default: nproc).
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CVCLIENTCFG_BENCH_BUILD:-$source_dir/build-bench}"
figures="${CVCLIENTCFG_BENCH_FIGURES:-$build/figures}"
command -v gnuplot >/dev/null \
    || { echo "bench/run.sh: gnuplot is missing: install the Debian package gnuplot-nox (it draws the figures)" >&2; exit 1; }
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCVCLIENTCFG_BUILD_BENCHMARKS=ON \
    -DCVCLIENTCFG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target cvclientcfg_bench -j "${CVCLIENTCFG_JOBS:-$(nproc)}" >/dev/null
tool_sizes=(--tool_sizes=100B,1KiB,64KiB,1MiB,16MiB)
for argument in "$@"; do
    [[ "$argument" != --tool_sizes=* ]] || tool_sizes=()
done
mkdir -p "$figures"
rm -f "$figures/bench.json"
status=0
"$build/bin/cvclientcfg_bench" --judge_targets --benchmark_repetitions=5 "${tool_sizes[@]}" \
    --benchmark_out="$figures/bench.json" --benchmark_out_format=json "$@" || status=$?
# A run that misses a target still measured every figure; one that stopped
# short wrote no report to draw.
if [[ -s "$figures/bench.json" ]]; then
    /usr/bin/python3 "$source_dir/bench/plot/cost.py" "$figures/bench.json" "$figures/cost.dat"
    "$source_dir/bench/plot/draw.sh" cost "$figures/cost.dat" "$figures/cost.svg"
    echo "bench/run.sh: the cost against the declaration's size: $figures/cost.dat, drawn as $figures/cost.svg"
fi
exit "$status"
