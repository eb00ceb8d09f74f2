#!/usr/bin/env bash
# Builds the benchmark suite (in the unit tree) and runs it once, briefly, so
# that it keeps building and running. The figures are printed but never
# judged here: on a shared CI machine they mean little, and only a crash
# fails the stage. Measure with bench/run.sh on a quiet machine instead. The
# tool is compared with the library at a small size only: the 1 MiB and
# 16 MiB comparisons take a while and are for bench/run.sh. The figures of
# bench/README.md are drawn as bench/run.sh and bench/fleet.sh draw them:
# the cost against the size from this run, the fleet from the committed
# figures with a run added as bench/fleet.sh adds one (gnuplot; its absence
# fails the stage).
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
build_tree unit cvclientcfg_bench
figures="$CVCLIENTCFG_BUILD_ROOT/bench-figures"
rm -rf "$figures"
mkdir -p "$figures"
timeout 300 "$(tree_of unit)/bin/cvclientcfg_bench" --benchmark_min_time=0.01 --benchmark_color=false --tool_sizes=64KiB \
    --benchmark_out="$figures/bench.json" --benchmark_out_format=json \
    || fail "the benchmark suite did not run through"

bench="$CVCLIENTCFG_SOURCE_DIR/bench"
/usr/bin/python3 "$bench/plot/cost.py" "$figures/bench.json" "$figures/cost.dat" || fail "the suite's figures could not be read"
# Every size has the library's and the floor's figure; 64 KiB the tool's.
awk '!/^#/ && ($3 == "-" || $4 == "-") { exit 1 }' "$figures/cost.dat" \
    || fail "the cost figures lack the library or its floor at a size: $(cat "$figures/cost.dat")"
awk '$2 == "64KiB" && $6 != "-" && $7 != "-" { found = 1 } END { exit !found }' "$figures/cost.dat" \
    || fail "the cost figures lack the tool at 64 KiB: $(cat "$figures/cost.dat")"
"$bench/plot/draw.sh" cost "$figures/cost.dat" "$figures/cost.svg"
# The fleet's figures as bench/fleet.sh adds a run to them: summary.py's
# medians of a record of one round on two hosts, after the committed ones.
cp "$bench/figures/fleet.dat" "$figures/fleet.dat"
for task in "module, configuring:changed:2.0" "command, configuring:changed:1.9" "module, converged:ok:1.5"; do
    IFS=: read -r kind status seconds <<<"$task"
    printf '{"task": "%s #1", "hosts": {"h1": "%s", "h2": "%s"}, "seconds": %s, "hosts_cpu": 1.25, "controller_cpu": 0.5}\n' \
        "$kind" "$status" "$status" "$seconds"
done >"$figures/fleet.record"
/usr/bin/python3 "$bench/fleet/summary.py" "$figures/fleet.record" 2 --figures "$figures/fleet.dat" >/dev/null \
    || fail "bench/fleet/summary.py could not sum up a record of two hosts"
diff -u <(printf '%s\n' "2 module 2 2 1.25 1.25 0.5 0.5 1" "2 command 1.9 1.9 1.25 1.25 0.5 0.5 1" \
    "2 converged 1.5 1.5 1.25 1.25 0.5 0.5 1") <(tail -n 3 "$figures/fleet.dat") \
    || fail "bench/fleet/summary.py --figures appended other lines than expected (+ what it wrote)"
"$bench/plot/draw.sh" fleet "$figures/fleet.dat" "$figures/fleet.svg"
for curve in "configureClient (CPU per call)" "cvclientcfg --json configure (wall)"; do
    grep -F "$curve" "$figures/cost.svg" >/dev/null || fail "cost.svg shows no curve '$curve'"
done
grep -F "module, configuring" "$figures/fleet.svg" >/dev/null || fail "fleet.svg shows no curve of the module"
echo "drawn: $figures/cost.svg (from this run), $figures/fleet.svg (bench/figures/fleet.dat and a run added)"
