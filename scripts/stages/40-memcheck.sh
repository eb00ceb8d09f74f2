#!/usr/bin/env bash
# The C-interface test binaries and the host programs under valgrind
# memcheck, from the unit tree: any error, and any definite, indirect or
# possible leak, fails the stage. Each program runs once, whole (a gtest
# binary with all its tests), so that valgrind starts a dozen times, not
# once per test.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"

# One line per program: optional VARIABLE=value words for its environment,
# the program (in the tree's bin/) and its arguments, then "|" and why it
# runs here. @tree@ stands for the tree's folder.
programs=(
    "c_interface_test                 | a C99 host of every C function"
    "run_configure_client_c_test      | a C host of configureClient over several locales"
    "boundary_tests                   | conversions, caller buffers and the locale environment through the C interface"
    "run_configure_client_test        | configureClient end to end through the C interface"
    "locale_equivalence_test          | every conversion over the matrix of environments and host locales"
    "reliability_secrets              | passwords in no message text the C interface hands out"
    "reliability_fuzz_findings        | the inputs the fuzzers found, through the C interface"
    "reliability_many_threads         | calls from several threads at once (TSan watches the races; valgrind the memory)"
    "reliability_allocation_failure   | allocation failure at every point: nothing leaks on the way out"
    "cvclientcfg uids                 | the tool as a host: discovery"
    "cvclientcfg check ;FILESYSTEM=STANDARD;CVUSER_NAME=operator | the tool as a host: a declaration taken apart and pre-checked"
)

build_tree unit
build="$(tree_of unit)"
suppressions="$CVCLIENTCFG_SOURCE_DIR/tests/reliability/suppressions/valgrind.supp"
logs="$build/memcheck-logs"
rm -rf "$logs" && mkdir -p "$logs"

# run_one INDEX LINE: one program of the table under valgrind; its output
# and valgrind's report are shown only when it fails.
run_one() {
    local index="$1" line="${2%%|*}" word
    local -a environment=() command=()
    for word in $line; do
        word="${word//@tree@/$build}"
        if ((${#command[@]} == 0)) && [[ "$word" == [A-Za-z_]*=* ]]; then
            environment+=("$word")
        else
            command+=("$word")
        fi
    done
    local program="$build/bin/${command[0]}"
    local log="$logs/$index-${command[0]}.log"
    if [[ ! -x "$program" ]]; then
        echo "FAILED: ${command[0]}: no such program in $build/bin" >&2
        return 1
    fi
    local start=$SECONDS status=0
    # nouserintercepts: a program that replaces operator new (the
    # allocation-failure test) keeps its own; valgrind still sees the
    # malloc beneath it.
    if env "${environment[@]}" valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
        --soname-synonyms=somalloc=nouserintercepts \
        --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
        --track-origins=yes --num-callers=30 --suppressions="$suppressions" --log-file="$log.valgrind" \
        "$program" "${command[@]:1}" >"$log" 2>&1; then
        echo "clean in $((SECONDS - start)) s: ${line%"${line##*[! ]}"}"
        return 0
    else
        status=$?
    fi
    # 77: the program could not make the environment it needs here (as
    # ctest's SKIP_RETURN_CODE); valgrind itself exits 1 on any finding.
    if ((status == 77)); then
        echo "skipped: ${line%"${line##*[! ]}"}: $(tail -n 1 "$log")"
        return 0
    fi
    echo "FAILED (exit $status): ${line%"${line##*[! ]}"}" >&2
    tail -n 40 "$log" >&2
    cat "$log.valgrind" >&2
    return 1
}
export -f run_one
export build logs suppressions

for i in "${!programs[@]}"; do
    printf '%s\0%s\0' "$i" "${programs[$i]}"
done | xargs -0 -n 2 -P "$CVCLIENTCFG_JOBS" bash -c 'run_one "$0" "$1"' || fail "valgrind found errors or leaks (above)"
