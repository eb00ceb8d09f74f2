#!/usr/bin/env bash
# The C-interface tests under valgrind memcheck: any error, and any definite,
# indirect or possible leak, fails the stage. Every test binary of the
# C-interface areas (labels boundary, run, c-interface) runs once, whole,
# under valgrind; the non-gtest C callers run with their own command.
set -euo pipefail
build="$CVCLIENTCFG_BUILD_ROOT/memcheck"
suppressions="$CVCLIENTCFG_SOURCE_DIR/tests/reliability/suppressions/valgrind.supp"
cmake -S "$CVCLIENTCFG_SOURCE_DIR" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_WERROR=ON
cmake --build "$build" -j "$CVCLIENTCFG_JOBS"

labels='^(boundary|run|c-interface)$'
mapfile -t commands < <(ctest --test-dir "$build" -L "$labels" --show-only=json-v1 | python3 -c '
import json, os, sys
seen = []
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not command or not os.path.isfile(command[0]) or open(command[0], "rb").read(4) != b"\x7fELF":
        continue  # only programs of ours, not interpreters running scripts
    if any(arg.startswith("--gtest_filter=") for arg in command):
        command = command[:1]  # the whole gtest binary, once
    line = "\x1f".join(command)
    if line not in seen:
        seen.append(line)
print("\n".join(seen))
')
if ((${#commands[@]} == 0)); then
    echo "error: no C-interface test found for labels $labels" >&2
    exit 1
fi

logs="$build/memcheck-logs"
rm -rf "$logs" && mkdir -p "$logs"
run_one() {
    local index="$1" line="$2"
    local -a command
    IFS=$'\x1f' read -r -a command <<<"$line"
    local log="$logs/$index-$(basename "${command[0]}").log"
    if valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --num-callers=30 \
        --suppressions="$suppressions" --log-file="$log.valgrind" "${command[@]}" >"$log" 2>&1; then
        echo "clean: ${command[*]}"
    else
        echo "FAILED: ${command[*]}" >&2
        tail -n 40 "$log" >&2
        cat "$log.valgrind" >&2
        return 1
    fi
}
export -f run_one
export logs suppressions
status=0
for i in "${!commands[@]}"; do
    printf '%s\0%s\0' "$i" "${commands[$i]}"
done | xargs -0 -n 2 -P "$CVCLIENTCFG_JOBS" bash -c 'run_one "$0" "$1"' || status=1
exit "$status"
