#!/usr/bin/env bash
# The whole test suite built with clang under AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer; any report is fatal.
set -euo pipefail
build="$CVCLIENTCFG_BUILD_ROOT/asan"
suppressions="$CVCLIENTCFG_SOURCE_DIR/tests/reliability/suppressions"
# C programs that load the sanitized library need the sanitizers' C++ runtime
# as well, which the C driver leaves out unless asked.
CC=clang CXX=clang++ cmake -S "$CVCLIENTCFG_SOURCE_DIR" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize-link-c++-runtime -DCMAKE_C_STANDARD_LIBRARIES=-lstdc++ \
    -DCVCLIENTCFG_SANITIZE=address,undefined
# The test binaries run at build time too (test discovery), so the options
# hold for the build as well.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
cmake --build "$build" -j "$CVCLIENTCFG_JOBS"
ctest --test-dir "$build" --output-on-failure -j "$CVCLIENTCFG_JOBS"
