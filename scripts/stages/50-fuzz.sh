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
# fuzz_one INDEX SEEDS: one fuzzer from a copy of its seed folder; its log
# and findings are shown only when it fails.
fuzz_one() {
    local seeds="$2" name
    name="$(basename "$seeds")"
    rm -rf "${work:?}/$name" "$work/$name-findings"
    mkdir -p "$work/$name" "$work/$name-findings"
    cp "$seeds"* "$work/$name/"
    if ! "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$name-findings/" "$work/$name" >"$work/$name.log" 2>&1; then
        {
            echo "FAILED: $name"
            tail -n 60 "$work/$name.log"
            for finding in "$work/$name-findings"/*; do
                [[ -f "$finding" ]] && { echo "finding: $finding"; od -A d -t x1 "$finding" | head -n 20; }
            done
        } >&2
        return 1
    fi
    echo "$name: $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log") runs in ${seconds} s," \
        "peak $(sed -n 's/^stat::peak_rss_mb: *//p' "$work/$name.log") MB"
}
export -f fuzz_one
export build work seconds
in_parallel fuzz_one "$CVCLIENTCFG_SOURCE_DIR"/fuzz/corpus/*/ || fail "a fuzzer failed or found a fault (above)"
