#!/usr/bin/env bash
# The C-interface test binaries and the host programs under valgrind
# memcheck, from the unit tree: any error, and any definite, indirect or
# possible leak, fails the stage. Each program runs once, whole (a gtest
# binary with all its tests), so that valgrind starts a dozen times, not
# once per test.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"

# One line per program or group of programs: optional VARIABLE=value words
# for the environment, the program and its arguments, then "|" and why it
# runs here. A program with a wildcard stands for every test program of the
# tree (a program a ctest test runs, in bin/) whose name it matches; a plain
# name for that program of bin/. A line that matches nothing fails the stage,
# so the table cannot fall behind a rename. @tree@ stands for the tree.
programs=(
    "boundary_*                    | the C interface: conversions, caller buffers, a C99 host of every C function"
    "run_configure_client_*        | configureClient end to end, from C++ and from a C host over several locales"
    "locale_*                      | every conversion over the matrix of environments and host locales"
    "reliability_*                 | passwords in no message, the fuzzers' inputs, threads at once, allocation failure at every point"
    "lifecycle_*_host utf8         | hosts that call from exit handlers, static, thread_local and pthread_key destructors (C.UTF-8)"
    "lifecycle_*_host latin1-locpath | the same hosts in a Latin-1 locale found through a long LOCPATH"
    "lifecycle_*_test              | the process-wide table of locale objects: one newlocale per key, still right past its bound"
    "cvclientcfg uids              | the tool as a host: discovery"
    "cvclientcfg check ;FILESYSTEM=STANDARD;CVUSER_NAME=operator | the tool as a host: a declaration taken apart and pre-checked"
)

build_tree unit
build="$(tree_of unit)"
suppressions="$CVCLIENTCFG_SOURCE_DIR/tests/reliability/suppressions/valgrind.supp"

# The tree's own test programs (not stale files of an earlier build).
mapfile -t test_programs < <(ctest --test-dir "$build" --show-only=json-v1 |
    jq -r --arg bin "$build/bin/" '.tests[].command[0] // empty | select(startswith($bin)) | ltrimstr($bin)' | sort -u)

# Each table line, with its wildcard resolved, as one line per program; a
# program that two lines match runs once.
runs=()
declare -A seen=()
for row in "${programs[@]}"; do
    read -r -a words <<<"${row%%|*}"
    why="${row#*|}"
    first=0
    while [[ "${words[$first]}" == [A-Za-z_]*=* ]]; do
        first=$((first + 1))
    done
    pattern="${words[$first]}"
    matched=()
    if [[ "$pattern" == *[*?[]* ]]; then
        for program in "${test_programs[@]}"; do
            # shellcheck disable=SC2053 # the pattern is meant as a wildcard
            [[ "$program" == $pattern ]] && matched+=("$program")
        done
    elif [[ -x "$build/bin/$pattern" ]]; then
        matched=("$pattern")
    fi
    ((${#matched[@]} > 0)) || fail "the line '${row%%|*}' matches no program of $build/bin: mend the table"
    for program in "${matched[@]}"; do
        words[first]="$program"
        [[ -n "${seen["${words[*]}"]:-}" ]] && continue
        seen["${words[*]}"]=1
        runs+=("${words[*]} |$why")
    done
done

logs="$build/memcheck-logs"
rm -rf "$logs" && mkdir -p "$logs"

# run_one INDEX LINE: one program of the table under valgrind; its output
# and valgrind's report are shown only when it fails.
run_one() {
    local index="$1" line="${2%%|*}" word
    local -a words environment=() command=()
    read -r -a words <<<"$line"
    for word in "${words[@]}"; do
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

in_parallel run_one "${runs[@]}" || fail "a program failed, or valgrind found errors or leaks in it (above)"
