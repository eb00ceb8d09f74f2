# shellcheck shell=bash
# Build configurations of the test stages, as data. Sourced by the stages.
#
# Each tree is configured and built once per run of scripts/test.sh, below
# $CVCLIENTCFG_BUILD_ROOT/<name>, by whichever stage needs it first; later
# stages reuse it (memcheck and the benchmark smoke run use the unit tree).

# name   compiler  checker  CMake options (besides the compilers)
configurations=(
    "unit   gcc    none     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_WERROR=ON -DCVCLIENTCFG_BUILD_BENCHMARKS=ON"
    "asan   clang  asan     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_SANITIZE=address,undefined"
    "tsan   clang  tsan     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_SANITIZE=thread"
    "fuzz   clang  asan     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_WERROR=ON -DCVCLIENTCFG_BUILD_TESTS=OFF -DCVCLIENTCFG_BUILD_FUZZERS=ON -DCVCLIENTCFG_SANITIZE=address,undefined,fuzzer-no-link"
    "tidy   clang  none     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_BUILD_TESTS=OFF"
)

# The whole suite runs in every configuration that has tests. A test is left
# out of one only here, with the reason. "built" means the tree's CMake files
# leave it out because it cannot be built or loaded there (the suite then
# checks that it is indeed absent); "run" means ctest skips it.
# configuration  how    ctest name (regex)         why
exclusions=(
    "tsan   built  ^AllocationFailureTest\\.    the shared TSan runtime crashes at start-up in a program that replaces operator new, and this test replaces it (it starts no threads)"
    "asan   built  ^python\\.                  the Python interpreter is not built with the sanitizer runtime, which must be loaded first; a sanitized library cannot be loaded into it"
    "tsan   built  ^python\\.                  as under ASan: the interpreter cannot load a sanitized library"
)

source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/common.sh"

sanitizer_suppressions="$CVCLIENTCFG_SOURCE_DIR/tests/reliability/suppressions"

# Every report of a checker is fatal. The test binaries also run at build
# time (test discovery), so the environment holds for the build as well.
use_checker() {
    case "$1" in
        none) ;;
        asan)
            export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
            export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
            export LSAN_OPTIONS="suppressions=$sanitizer_suppressions/lsan.supp:print_suppressions=0"
            ;;
        tsan)
            export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$sanitizer_suppressions/tsan.supp"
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
    local name="$1" build compiler checker
    configuration_row "$name"
    compiler="${fields[1]}" checker="${fields[2]}"
    local -a options=("${fields[@]:3}")
    build="$(tree_of "$name")"
    [[ "$(cat "$build/.configured-by" 2>/dev/null)" == "$CVCLIENTCFG_RUN_ID" ]] && return 0
    local -a compilers
    case "$compiler" in
        gcc) compilers=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
        clang) compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
        *) fail "configuration $name: unknown compiler '$compiler'" ;;
    esac
    if [[ "$checker" == asan || "$checker" == tsan ]]; then
        # C programs that load the sanitized library need the sanitizers'
        # C++ runtime as well, which the C driver leaves out unless asked.
        options+=(-DCMAKE_EXE_LINKER_FLAGS=-fsanitize-link-c++-runtime -DCMAKE_C_STANDARD_LIBRARIES=-lstdc++)
    fi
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

test_names() {
    ctest --test-dir "$1" --show-only=json-v1 | jq -r '.tests[].name'
}

# run_suite NAME: builds the tree and runs its whole CTest suite under the
# configuration's checker, less its exclusions, after checking that the
# tree holds every test of the unit tree that the table does not exclude.
run_suite() {
    local name="$1" build row config how pattern why
    build_tree "$name"
    build="$(tree_of "$name")"
    local -a skip=()
    local all=()
    mapfile -t all < <(test_names "$build")
    ((${#all[@]} > 0)) || fail "$name: the tree holds no test"
    local left_out=()
    for row in "${exclusions[@]}"; do
        read -r config how pattern why <<<"$row"
        [[ "$config" == "$name" ]] || continue
        echo "left out: $pattern ($how): $why"
        left_out+=("$pattern")
        case "$how" in
            run) skip+=("$pattern") ;;
            built)
                if grep -q -E "$pattern" <<<"$(printf '%s\n' "${all[@]}")"; then
                    fail "$name: '$pattern' is listed as not built here, yet the tree has it"
                fi
                ;;
            *) fail "exclusion for $name: unknown kind '$how'" ;;
        esac
    done
    local unit
    unit="$(tree_of unit)"
    # Only a unit tree of this same run has the same sources.
    if [[ "$name" != unit && "$(cat "$unit/.built-by" 2>/dev/null)" == "$CVCLIENTCFG_RUN_ID" ]]; then
        local missing unit_tests
        unit_tests="$(test_names "$unit")"
        for pattern in "${left_out[@]}"; do
            grep -q -E "$pattern" <<<"$unit_tests" || fail "$name: the exclusion '$pattern' names no test of the unit tree: remove it from the table"
        done
        missing="$(comm -23 <(sort -u <<<"$unit_tests") <(printf '%s\n' "${all[@]}" | sort -u) |
            { if ((${#left_out[@]} > 0)); then grep -v -E "$(IFS='|'; echo "${left_out[*]}")"; else cat; fi; } || true)"
        [[ -z "$missing" ]] || fail "$name lacks tests of the unit tree that no exclusion names: $(echo "$missing" | head -n 5 | tr '\n' ' ')"
    fi
    configuration_row "$name"
    local -a filter=()
    ((${#skip[@]} > 0)) && filter=(-E "$(IFS='|'; echo "${skip[*]}")")
    (
        use_checker "${fields[2]}"
        ctest --test-dir "$build" --progress --output-on-failure --no-tests=error --no-label-summary \
            -j "$CVCLIENTCFG_JOBS" "${filter[@]}" | tee "$build/ctest.log" | readable_progress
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
