#!/usr/bin/env bash
# Builds and runs the whole test suite: every stage in scripts/stages, in
# order (plain build and tests, sanitizers, memcheck, fuzzing, static
# analysis, installation). Build trees go below $CVCLIENTCFG_BUILD_ROOT
# (default: build-test). Run one stage with: scripts/test.sh <stage-name>.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export CVCLIENTCFG_SOURCE_DIR="$(dirname "$here")"
export CVCLIENTCFG_BUILD_ROOT="${CVCLIENTCFG_BUILD_ROOT:-$CVCLIENTCFG_SOURCE_DIR/build-test}"
export CVCLIENTCFG_JOBS="${CVCLIENTCFG_JOBS:-$(nproc)}"

"$here/install-deps.sh"

only="${1:-}"
for stage in "$here"/stages/*.sh; do
    name="$(basename "$stage" .sh)"
    if [[ -n "$only" && "$name" != *"$only"* ]]; then
        continue
    fi
    echo "==== stage $name"
    start=$SECONDS
    bash "$stage"
    echo "==== stage $name passed in $((SECONDS - start)) s"
done
echo "==== all stages passed"
