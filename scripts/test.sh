#!/usr/bin/env bash
# Builds and runs the test suite: every stage of scripts/stages, in the order
# of their numbers, or only the stages named, by number or by full name:
#   scripts/test.sh                 all stages
#   scripts/test.sh 20 30-tsan      two of them
#   scripts/test.sh --keep-going    all stages, also after one failed
# The run stops at the first failing stage, unless --keep-going is given:
# then every stage runs and the summary names each one that failed (exit 1
# if any did). Build trees go below $CVCLIENTCFG_BUILD_ROOT (default:
# build-test); the build configurations are the table in
# scripts/lib/configurations.sh. At most CVCLIENTCFG_JOBS jobs run at once,
# else CMAKE_BUILD_PARALLEL_LEVEL, else one per processor.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CVCLIENTCFG_SOURCE_DIR="$(dirname "$here")"
export CVCLIENTCFG_SOURCE_DIR
export CVCLIENTCFG_BUILD_ROOT="${CVCLIENTCFG_BUILD_ROOT:-$CVCLIENTCFG_SOURCE_DIR/build-test}"
# shellcheck source=scripts/lib/jobs.sh
source "$here/lib/jobs.sh"
CVCLIENTCFG_JOBS="$(job_bound test.sh)" || exit 2
export CVCLIENTCFG_JOBS
# Trees built during this run are not built again by a later stage.
CVCLIENTCFG_RUN_ID="$(date +%s).$$"
export CVCLIENTCFG_RUN_ID

stages=()
for file in "$here"/stages/*.sh; do
    stages+=("$(basename "$file" .sh)")
done

list_stages() {
    printf '  %s\n' "${stages[@]}"
}

usage() {
    echo "usage: scripts/test.sh [--keep-going] [STAGE...]   (a stage by number or full name; none: all)"
    echo "stages:"
    list_stages
}

# Exact names or numbers only: a mistyped stage must not pass by running
# nothing, nor run some other stage that happens to contain the text.
wanted=()
keep_going=false
for arg in "$@"; do
    if [[ "$arg" == -h || "$arg" == --help ]]; then
        usage
        exit 0
    fi
    if [[ "$arg" == --keep-going ]]; then
        keep_going=true
        continue
    fi
    if [[ "$arg" == -* ]]; then
        echo "test.sh: unknown option '$arg'" >&2
        usage >&2
        exit 2
    fi
    matches=()
    for stage in "${stages[@]}"; do
        if [[ "$arg" == "$stage" || "$arg" == "${stage%%-*}" ]]; then
            matches+=("$stage")
        fi
    done
    if ((${#matches[@]} != 1)); then
        if ((${#matches[@]} == 0)); then
            echo "test.sh: no stage '$arg'" >&2
        else
            echo "test.sh: '$arg' is the number of several stages (${matches[*]}): name one" >&2
        fi
        usage >&2
        exit 2
    fi
    wanted+=("${matches[0]}")
done
# In the order of their numbers, each once.
selected=()
for stage in "${stages[@]}"; do
    for want in "${wanted[@]}"; do
        [[ "$want" == "$stage" ]] && { selected+=("$stage"); break; }
    done
    ((${#wanted[@]} == 0)) && selected+=("$stage")
done

"$here/install-deps.sh"

summary=()
failed=()
run_start=$SECONDS
print_summary() {
    echo "==== summary"
    printf '%s\n' "${summary[@]}"
}
for stage in "${selected[@]}"; do
    echo "==== stage $stage"
    start=$SECONDS
    if CVCLIENTCFG_STAGE="$stage" bash "$here/stages/$stage.sh"; then
        summary+=("$(printf '  %-22s passed  %5d s' "$stage" $((SECONDS - start)))")
        echo "==== stage $stage passed in $((SECONDS - start)) s"
    else
        summary+=("$(printf '  %-22s FAILED  %5d s' "$stage" $((SECONDS - start)))")
        failed+=("$stage")
        if ! $keep_going; then
            print_summary
            echo "test.sh: stage $stage failed after $((SECONDS - start)) s (whole run: $((SECONDS - run_start)) s)" >&2
            exit 1
        fi
        echo "==== stage $stage FAILED after $((SECONDS - start)) s; going on (--keep-going)"
    fi
done
print_summary
if ((${#failed[@]} > 0)); then
    echo "test.sh: ${#failed[@]} of ${#selected[@]} stages failed: ${failed[*]} (whole run: $((SECONDS - run_start)) s)" >&2
    exit 1
fi
echo "==== ${#selected[@]} stages passed in $((SECONDS - run_start)) s"
