#!/usr/bin/env bash
# The project inside another CMake project, through add_subdirectory and
# through FetchContent from a local folder. By default only the library is
# built, and the parent's install holds its own programs and
# the library with its SONAME link, nothing else; the options for the tool
# and the development files add exactly those. Nothing of the parent's is
# changed (tests/packaging/subproject checks that when it configures), the
# consumer programs raise to C++17 by the library's target alone, and they
# run from the build tree and from the installed prefix.
set -euo pipefail
source_dir="$CVCLIENTCFG_SOURCE_DIR"
parent="$source_dir/tests/packaging/subproject"
source "$source_dir/scripts/lib/common.sh"
source "$source_dir/scripts/lib/consumers.sh"

declare -A installed_files
installed_files[runtime]="bin/configuration_cxx
bin/uids_c
lib/libcvclientcfg.so.1
lib/libcvclientcfg.so.<version>"
installed_files[everything]="bin/configuration_cxx
bin/cvclientcfg
bin/uids_c
include/cvclientcfg/CSetUser.h
include/cvclientcfg/ClientConfiguration.h
include/cvclientcfg/FileSystem.h
include/cvclientcfg/SupportedApp.h
include/cvclientcfg/cvclientcfg.h
include/cvclientcfg/cvclientcfg_export.h
include/cvclientcfg/cvclientcfg_status.h
include/cvclientcfg/cvclientcfg_version.h
lib/cmake/cvclientcfg/cvclientcfgConfig.cmake
lib/cmake/cvclientcfg/cvclientcfgConfigVersion.cmake
lib/cmake/cvclientcfg/cvclientcfgTargets-noconfig.cmake
lib/cmake/cvclientcfg/cvclientcfgTargets.cmake
lib/libcvclientcfg.so
lib/libcvclientcfg.so.1
lib/libcvclientcfg.so.<version>
lib/pkgconfig/cvclientcfg.pc
share/cvclientcfg/result.schema.json
share/man/man1/cvclientcfg.1
share/man/man3/_xp_mbstowcs.3
share/man/man3/_xp_wcstombs.3
share/man/man3/configureClient.3
share/man/man3/getConversionCodeset.3
share/man/man3/getDiscoveredUIDs.3
share/man/man3/getStatusName.3
share/man/man3/joinRecords.3
share/man/man3/libcvclientcfg.3
share/man/man3/releaseBuffer.3"

# name  way  what is built  installed files  options of the parent
cases=(
    "add-subdirectory  add_subdirectory library  runtime"
    "fetch-content     FetchContent     library  runtime"
    "tool-development  add_subdirectory tool     everything -DCVCLIENTCFG_BUILD_TOOL=ON -DCVCLIENTCFG_INSTALL_DEVELOPMENT=ON"
)

mkdir -p "$CVCLIENTCFG_BUILD_ROOT"
for row in "${cases[@]}"; do
    read -r name way built_kind installed_kind options <<<"$row"
    read -r -a options <<<"${options:-}"
    build="$CVCLIENTCFG_BUILD_ROOT/subproject-$name"
    prefix="$build-prefix"
    rm -rf "$build" "$prefix"
    echo "-- $name ($way${options[*]:+ ${options[*]}})"
    cmake -S "$parent" -B "$build" -DCVCLIENTCFG_WAY="$way" -DCVCLIENTCFG_SOURCE="$source_dir" "${options[@]}" \
        >"$build.log" 2>&1 || { cat "$build.log" >&2; fail "$name: configuring the parent failed"; }
    cmake --build "$build" -j "$CVCLIENTCFG_JOBS" >>"$build.log" 2>&1 || { show_log "$build.log"; fail "$name: the build failed"; }
    # The parent asked for C++14; the library's target raises its consumer.
    grep '"command"' "$build/compile_commands.json" | grep 'consumer/configuration.cpp' | grep -Eq -- '-std=(c|gnu)\+\+17' \
        || fail "$name: configuration.cpp was not compiled as C++17"
    check_consumers "$name, built" "$build" "$build/.*"

    # Nothing but the library (and the tool with the archive of its parts,
    # when asked for) and the consumers was built: no test, benchmark or
    # fuzzer, no archive of the library's objects for the white-box tests.
    built="$(find "$build" -type f \( -perm -u+x -o -name '*.a' -o -name '*.so*' \) ! -path '*/CMakeFiles/*' -printf '%f\n' \
        | sed 's/^libcvclientcfg\.so\.[0-9.]*$/libcvclientcfg.so.<version>/' | LC_ALL=C sort | tr '\n' ' ')"
    if [[ "$built_kind" == tool ]]; then
        expected_built="configuration_cxx cvclientcfg libcvclientcfg.so.<version> libcvclientcfg_cli.a uids_c "
        [[ "$("$(cat "$build/tool-path.txt")" uids)" == FSSTANDARD ]] || fail "$name: the tool failed"
    else
        expected_built="configuration_cxx libcvclientcfg.so.<version> uids_c "
    fi
    [[ "$built" == "$expected_built" ]] || fail "$name: built '$built', not '$expected_built'"

    cmake --install "$build" --prefix "$prefix" >>"$build.log" 2>&1 || { show_log "$build.log"; fail "$name: the install failed"; }
    diff -u <(echo "${installed_files[$installed_kind]}") <(cd "$prefix" && find . \( -type f -o -type l \) \
        | sed -E 's|^\./||; s|libcvclientcfg\.so\.[0-9]+\.[0-9]+\.[0-9]+$|libcvclientcfg.so.<version>|' | LC_ALL=C sort) \
        || fail "$name: the parent's prefix holds other files than expected (+ installed, - expected)"
    # By their RUNPATH, $ORIGIN/../lib.
    check_consumers "$name, installed" "$prefix/bin" "$prefix/bin/\\.\\./lib"
    echo "$name: built and installed $(find "$prefix" \( -type f -o -type l \) | wc -l) files, as expected"
done
