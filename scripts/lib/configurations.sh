# shellcheck shell=bash
# Build configurations of the test stages, as data. Sourced by the stages.
#
# Each tree is configured and built once per run of scripts/test.sh, below
# $CVCLIENTCFG_BUILD_ROOT/<name>, by whichever stage needs it first; later
# stages reuse it (memcheck and the benchmark smoke run use the unit tree;
# the Python and Ansible stages build only their targets of the release tree).

# name   compiler  checker  CMake options (besides the compilers)
configurations=(
    "unit   gcc    none     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_WERROR=ON -DCVCLIENTCFG_BUILD_BENCHMARKS=ON"
    "asan   clang  asan     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_SANITIZE=address,undefined"
    "tsan   clang  tsan     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_SANITIZE=thread"
    "fuzz   clang  asan     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_WERROR=ON -DCVCLIENTCFG_BUILD_TESTS=OFF -DCVCLIENTCFG_BUILD_FUZZERS=ON -DCVCLIENTCFG_SANITIZE=address,undefined,fuzzer-no-link"
    "tidy   clang  none     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_BUILD_TESTS=OFF"
    "release gcc   none     -DCMAKE_BUILD_TYPE=Release"
)

# The whole suite runs in every configuration that has tests. A test is left
# out of one only where its CMake file cannot build or load it there, and
# then it is named here, with the reason. A test is named as PROGRAM/TEST
# (the program ctest runs, the test's ctest name), by a regular expression.
# The suite checks both ways: the tree lacks only the tests named here, and
# each line names tests that the unit tree has and this tree has not.
# configuration  program/test (regex)               why
exclusions=(
    "tsan   ^reliability_allocation_failure_test/    the shared TSan runtime crashes at start-up in a program that replaces operator new, as this one does (it starts no threads)"
    "asan   /python\\.                            the Python interpreter is not built with the sanitizer runtime, which must be loaded first; a sanitized library cannot be loaded into it"
    "tsan   /python\\.                            as under ASan: the interpreter cannot load a sanitized library"
)

source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/common.sh"

# Every report of a checker is fatal. The test binaries also run at build
# time (test discovery), so the environment holds for the build as well.
# The suppressions of glibc's own reports (LSAN_OPTIONS, TSAN_OPTIONS) are
# attached to each test by the tests' CMake files, which set the whole
# variable; ThreadSanitizer then fails a test by its exit status (66) at
# the end rather than at the first report.
use_checker() {
    case "$1" in
        none | tsan) ;;
        asan)
            export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
            export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
            ;;
        *) fail "unknown checker '$1'" ;;
    esac
}

# configuration_row NAME: sets fields to the table's row for NAME
# (0 name, 1 compiler, 2 checker, 3... the CMake options).
configuration_row() {
    local row
    for row in "${configurations[@]}"; do
        read -r -a fields <<<"$row"
        if [[ "${fields[0]}" == "$1" ]]; then
            return 0
        fi
    done
    fail "no configuration named '$1'"
}

tree_of() {
    echo "$CVCLIENTCFG_BUILD_ROOT/$1"
}

# configure_tree NAME: configures the tree (once per run), quietly.
configure_tree() {
    local name="$1" build compiler
    configuration_row "$name"
    compiler="${fields[1]}"
    local -a options=("${fields[@]:3}")
    build="$(tree_of "$name")"
    [[ "$(cat "$build/.configured-by" 2>/dev/null)" == "$CVCLIENTCFG_RUN_ID" ]] && return 0
    local -a compilers
    case "$compiler" in
        gcc) compilers=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
        clang) compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
        *) fail "configuration $name: unknown compiler '$compiler'" ;;
    esac
    mkdir -p "$build"
    if ! cmake -S "$CVCLIENTCFG_SOURCE_DIR" -B "$build" "${compilers[@]}" "${options[@]}" >"$build/configure.log" 2>&1; then
        show_log "$build/configure.log"
        fail "configuring $name failed"
    fi
    echo "$CVCLIENTCFG_RUN_ID" >"$build/.configured-by"
}

# build_tree NAME [TARGET...]: configures and builds the tree once per run
# (all of it unless targets are named); the log is shown only on failure.
build_tree() {
    local name="$1" build start
    shift
    configure_tree "$name"
    build="$(tree_of "$name")"
    local stamp="$build/.built-by"
    (($# > 0)) && stamp="$build/.built-by-$(echo "$*" | tr ' /' '__')"
    [[ "$(cat "$build/.built-by" 2>/dev/null)" == "$CVCLIENTCFG_RUN_ID" ]] && return 0
    [[ "$(cat "$stamp" 2>/dev/null)" == "$CVCLIENTCFG_RUN_ID" ]] && return 0
    local -a targets=()
    (($# > 0)) && targets=(--target "$@")
    start=$SECONDS
    if ! (use_checker "${fields[2]}" && cmake --build "$build" -j "$CVCLIENTCFG_JOBS" "${targets[@]}" >"$build/build.log" 2>&1); then
        show_log "$build/build.log"
        fail "building $name failed"
    fi
    echo "$CVCLIENTCFG_RUN_ID" >"$stamp"
    echo "built $name${targets[*]:+ (${targets[*]:1})} in $((SECONDS - start)) s"
}

# test_keys TREE: PROGRAM/TEST for each test of the tree.
test_keys() {
    ctest --test-dir "$1" --show-only=json-v1 |
        jq -r '.tests[] | ((.command[0] // "" | split("/") | last) + "/" + .name)' | sort -u
}

# run_suite NAME: builds the tree and runs its whole CTest suite under the
# configuration's checker, after checking it against the exclusions and,
# when this run built the unit tree too, against the unit tree's tests.
run_suite() {
    local name="$1" build row config pattern why tests
    build_tree "$name"
    build="$(tree_of "$name")"
    tests="$(test_keys "$build")"
    [[ -n "$tests" ]] || fail "$name: the tree holds no test"
    local -a left_out=()
    for row in "${exclusions[@]}"; do
        read -r config pattern why <<<"$row"
        [[ "$config" == "$name" ]] || continue
        echo "left out: $pattern: $why"
        left_out+=("$pattern")
        if grep -q -E "$pattern" <<<"$tests"; then
            fail "$name: '$pattern' is listed as left out, yet the tree has it"
        fi
    done
    local unit unit_tests missing
    unit="$(tree_of unit)"
    # Only a unit tree of this same run has the same sources.
    if [[ "$name" != unit && "$(cat "$unit/.built-by" 2>/dev/null)" == "$CVCLIENTCFG_RUN_ID" ]]; then
        unit_tests="$(test_keys "$unit")"
        for pattern in "${left_out[@]}"; do
            grep -q -E "$pattern" <<<"$unit_tests" ||
                fail "$name: the exclusion '$pattern' names no test of the unit tree: remove it from the table"
        done
        missing="$(comm -23 <(echo "$unit_tests") <(echo "$tests"))"
        if ((${#left_out[@]} > 0)); then
            missing="$(grep -v -E "$(IFS='|'; echo "${left_out[*]}")" <<<"$missing" || true)"
        fi
        [[ -z "$missing" ]] ||
            fail "$name lacks tests of the unit tree that no exclusion names: $(head -n 5 <<<"$missing" | tr '\n' ' ')"
    fi
    configuration_row "$name"
    (
        use_checker "${fields[2]}"
        ctest --test-dir "$build" --progress --output-on-failure --no-tests=error --no-label-summary \
            -j "$CVCLIENTCFG_JOBS" | tee "$build/ctest.log" | readable_progress
    )
}

# ctest prints two lines per test where its output is not a terminal. Keep
# what a person needs: a progress line at every tenth of the tests, every
# test that did not pass with its output, and the summary (all of it stays
# in the tree's ctest.log).
readable_progress() {
    awk '
        /^ *Start +[0-9]+: / || /^Internal ctest changing into directory/ { next }
        match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/) {
            split($1, count, "/")
            step = int(count[2] / 10); if (step < 1) step = 1
            if (count[1] % step == 0 || count[1] == count[2]) printf "  %d/%d passed\n", count[1], count[2]
            next
        }
        { print }
    '
}
