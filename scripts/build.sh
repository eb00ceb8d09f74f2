#!/usr/bin/env bash
# Builds the library and the tool (Release, no tests) and prints the UID list
# of this host. Installs the Debian packages the build needs first when they
# are missing (which needs root). The build tree is build/ unless
# CVCLIENTCFG_BUILD_DIR names another. At most CVCLIENTCFG_JOBS jobs run at
# once, else CMAKE_BUILD_PARALLEL_LEVEL, else one per processor (as in
# scripts/test.sh).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(dirname "$here")"
build="${CVCLIENTCFG_BUILD_DIR:-$source_dir/build}"

if (($# > 0)); then
    echo "build.sh: takes no arguments" >&2
    exit 2
fi
# shellcheck source=scripts/lib/jobs.sh
source "$here/lib/jobs.sh"
jobs="$(job_bound build.sh)" || exit 2
"$here/install-deps.sh" build
echo "building the library and the tool in $build, $jobs jobs at a time" >&2
# Progress lines are dropped; compiler errors arrive on standard error.
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCVCLIENTCFG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
"$build/bin/cvclientcfg" uids
