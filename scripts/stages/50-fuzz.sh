#!/usr/bin/env bash
# The libFuzzer targets (clang, ASan + UBSan), each run for a bounded time
# from a copy of its committed seed corpus. Any crash, leak, sanitizer report
# or broken expectation fails the stage; the input that caused it is kept in
# the work folder (and printed) so that it can become a regression test.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
seconds="${CVCLIENTCFG_FUZZ_SECONDS:-50}"
build_tree fuzz
build="$(tree_of fuzz)"
use_checker asan
# The fuzzers choose the locale through LC_ALL themselves; nothing else of the
# caller's environment should reach them.
unset LC_CTYPE LANG LOCPATH

work="$build/corpus-work"
status=0
for seeds in "$CVCLIENTCFG_SOURCE_DIR"/fuzz/corpus/*/; do
    name="$(basename "$seeds")"
    rm -rf "$work/$name" "$work/$name-findings"
    mkdir -p "$work/$name" "$work/$name-findings"
    cp "$seeds"* "$work/$name/"
    echo "== $name: ${seconds} s"
    if ! "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$name-findings/" "$work/$name" >"$work/$name.log" 2>&1; then
        tail -n 60 "$work/$name.log" >&2
        for finding in "$work/$name-findings"/*; do
            [[ -f "$finding" ]] && { echo "finding: $finding" >&2; od -A d -t x1 "$finding" | head -n 20 >&2; }
        done
        status=1
        continue
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$name.log" || true
done
((status == 0)) || fail "a fuzzer found a fault (above)"
