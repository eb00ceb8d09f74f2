#!/usr/bin/env bash
# The project inside another CMake project, through add_subdirectory and
# through FetchContent from a local folder: only the library and the tool
# are built, nothing of the parent's is changed (tests/packaging/subproject
# checks that when it configures), the consumer programs raise to C++17 by
# the library's target alone, and they and the tool run.
set -euo pipefail
source_dir="$CVCLIENTCFG_SOURCE_DIR"
parent="$source_dir/tests/packaging/subproject"

fail() {
    echo "75-subproject: $*" >&2
    exit 1
}

mkdir -p "$CVCLIENTCFG_BUILD_ROOT"
for way in add_subdirectory FetchContent; do
    build="$CVCLIENTCFG_BUILD_ROOT/subproject-$way"
    rm -rf "$build"
    echo "-- $way"
    cmake -S "$parent" -B "$build" -DCVCLIENTCFG_WAY="$way" -DCVCLIENTCFG_SOURCE="$source_dir" >"$build.log" 2>&1 \
        || { cat "$build.log" >&2; fail "$way: configuring the parent failed"; }
    cmake --build "$build" -j "$CVCLIENTCFG_JOBS" >>"$build.log" 2>&1 || { tail -40 "$build.log" >&2; fail "$way: the build failed"; }
    # The parent asked for C++14; the library's target raises its consumer.
    grep '"command"' "$build/compile_commands.json" | grep 'consumer/configuration.cpp' | grep -Eq -- '-std=(c|gnu)\+\+17' \
        || fail "$way: configuration.cpp was not compiled as C++17"
    [[ "$("$build/uids_c")" == FSSTANDARD ]] || fail "$way: the C consumer failed"
    [[ "$("$build/configuration_cxx")" == "FSSTANDARD operator 0 0" ]] || fail "$way: the C++ consumer failed"
    [[ "$("$(cat "$build/tool-path.txt")" uids)" == FSSTANDARD ]] || fail "$way: the tool failed"
    # Nothing but the library, the tool (with the archive of its parts) and
    # the consumers was built: no test, benchmark or fuzzer, no archive of
    # the library's objects for the white-box tests.
    built="$(find "$build" -type f \( -perm -u+x -o -name '*.a' -o -name '*.so*' \) ! -path '*/CMakeFiles/*' -printf '%f\n' \
        | sed 's/^libcvclientcfg\.so\.[0-9.]*$/libcvclientcfg.so.<version>/' | LC_ALL=C sort | tr '\n' ' ')"
    [[ "$built" == "configuration_cxx cvclientcfg libcvclientcfg.so.<version> libcvclientcfg_cli.a uids_c " ]] \
        || fail "$way: built more or less than the library, the tool and the consumers: $built"
    echo "$way: library, tool and consumers built and run; the parent's settings untouched"
done
