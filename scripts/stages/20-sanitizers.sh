#!/usr/bin/env bash
# The whole CTest suite built with clang under AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer; any report is fatal.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
run_suite asan
