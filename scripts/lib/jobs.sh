# shellcheck shell=bash
# The bound on parallel jobs that scripts/build.sh and scripts/test.sh share.
# Sourced by both.

# job_bound PROGRAM: prints the bound: CVCLIENTCFG_JOBS, else CMake's own
# CMAKE_BUILD_PARALLEL_LEVEL, else the number of processors. A value that is
# not a positive whole number fails with one line naming PROGRAM and the
# variable, rather than building with some other bound.
job_bound() {
    local program="$1" variable value
    for variable in CVCLIENTCFG_JOBS CMAKE_BUILD_PARALLEL_LEVEL; do
        value="${!variable:-}"
        if [[ -n "$value" ]]; then
            if [[ ! "$value" =~ ^[1-9][0-9]*$ ]]; then
                echo "$program: $variable='$value' is not a positive whole number of jobs" >&2
                return 1
            fi
            echo "$value"
            return 0
        fi
    done
    nproc
}
