#!/usr/bin/env bash
# ThreadSanitizer (clang) over the tests that call the library from several
# threads and the C-interface tests.
set -euo pipefail
build="$CVCLIENTCFG_BUILD_ROOT/tsan"
suppressions="$CVCLIENTCFG_SOURCE_DIR/tests/reliability/suppressions"
# C programs that load the sanitized library need the sanitizers' C++ runtime
# as well, which the C driver leaves out unless asked.
CC=clang CXX=clang++ cmake -S "$CVCLIENTCFG_SOURCE_DIR" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize-link-c++-runtime -DCMAKE_C_STANDARD_LIBRARIES=-lstdc++ \
    -DCVCLIENTCFG_SANITIZE=thread
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
cmake --build "$build" -j "$CVCLIENTCFG_JOBS"
ctest --test-dir "$build" --output-on-failure -j "$CVCLIENTCFG_JOBS" -L '^(threads|c-interface|boundary|run)$' --no-tests=error
