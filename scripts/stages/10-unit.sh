#!/usr/bin/env bash
# The plain build (g++, warnings as errors) and the whole CTest suite.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
run_suite unit
