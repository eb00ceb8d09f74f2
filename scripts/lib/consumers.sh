# shellcheck shell=bash
# The consumer check of the installation, package and subproject stages:
# the C and C++ programs of tests/packaging/consumer, built against an
# installed or embedded library, load the library meant and print what it
# hands out. Sourced after common.sh.

consumer_source="$CVCLIENTCFG_SOURCE_DIR/tests/packaging/consumer"

# build_consumers_with_cmake WHAT FOLDER [CMAKE_OPTION...]: through
# find_package(cvclientcfg).
build_consumers_with_cmake() {
    local what="$1" folder="$2"
    shift 2
    mkdir -p "$folder"
    { cmake -S "$consumer_source" -B "$folder" -DCMAKE_BUILD_TYPE=Release "$@" \
        && cmake --build "$folder" -j "$CVCLIENTCFG_JOBS"; } >"$folder/consumers.log" 2>&1 \
        || { show_log "$folder/consumers.log"; fail "$what: building the consumers failed"; }
}

# build_consumers_with_pkg_config WHAT FOLDER: with the flags that
# pkg-config gives (from PKG_CONFIG_PATH as it is set).
build_consumers_with_pkg_config() {
    local what="$1" folder="$2"
    local -a cflags libs
    read -r -a cflags <<<"$(pkg-config --cflags cvclientcfg)" || fail "$what: pkg-config --cflags failed"
    read -r -a libs <<<"$(pkg-config --libs cvclientcfg)" || fail "$what: pkg-config --libs failed"
    mkdir -p "$folder"
    { cc -std=c99 -Wall -Wextra -Werror "${cflags[@]}" "$consumer_source/uids.c" "${libs[@]}" -o "$folder/uids_c" \
        && c++ -std=c++17 -Wall -Wextra -Werror "${cflags[@]}" "$consumer_source/configuration.cpp" "${libs[@]}" \
            -o "$folder/configuration_cxx"; } >"$folder/consumers.log" 2>&1 \
        || { show_log "$folder/consumers.log"; fail "$what: building the consumers failed"; }
}

# check_consumers WHAT FOLDER LIBRARY_FOLDER: the programs in FOLDER load
# libcvclientcfg.so.1 from LIBRARY_FOLDER (an extended regular expression)
# and print what the library hands out; the C program also the version of
# the headers it was built with, which must be the source's.
check_consumers() {
    local what="$1" folder="$2" library_folder="$3" program loaded uids cxx version
    for program in uids_c configuration_cxx; do
        # Read whole before it is searched: grep -q stops at the first match,
        # and ldd, cut off, would fail the pipeline under pipefail.
        loaded="$(ldd "$folder/$program")" || fail "$what: ldd cannot read $program"
        grep -Eq "libcvclientcfg\.so\.1 => $library_folder/libcvclientcfg\.so\.1 " <<<"$loaded" \
            || fail "$what: $program does not load the library in $library_folder: $(grep cvclientcfg <<<"$loaded")"
    done
    version="$("$CVCLIENTCFG_SOURCE_DIR/packaging/check-versions.sh" "$CVCLIENTCFG_SOURCE_DIR")" || exit 1
    uids="$("$folder/uids_c")" || fail "$what: the C consumer failed"
    [[ "$uids" == "FSSTANDARD"$'\n'"$version" ]] \
        || fail "$what: the C consumer printed '${uids//$'\n'/ }', not FSSTANDARD and the headers' version $version"
    uids="FSSTANDARD (headers $version)"
    cxx="$("$folder/configuration_cxx")" || fail "$what: the C++ consumer failed"
    [[ "$cxx" == "FSSTANDARD operator 0 0" ]] || fail "$what: the C++ consumer printed '$cxx'"
    echo "$what: $uids / $cxx"
}
