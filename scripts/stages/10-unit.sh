#!/usr/bin/env bash
# The plain build (g++, warnings as errors) and the whole CTest suite.
set -euo pipefail
build="$CVCLIENTCFG_BUILD_ROOT/unit"
cmake -S "$CVCLIENTCFG_SOURCE_DIR" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_WERROR=ON
cmake --build "$build" -j "$CVCLIENTCFG_JOBS"
ctest --test-dir "$build" --output-on-failure -j "$CVCLIENTCFG_JOBS"
