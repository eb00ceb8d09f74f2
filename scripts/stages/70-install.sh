#!/usr/bin/env bash
# Installation: builds, installs into a temporary prefix, checks the installed
# layout, then builds and runs a consumer project against the prefix twice:
# through find_package and through pkg-config.
set -euo pipefail

source_dir="$CVCLIENTCFG_SOURCE_DIR"
build="$CVCLIENTCFG_BUILD_ROOT/install-build"
work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
# The find_package consumer must find the library by its RPATH alone.
unset LD_LIBRARY_PATH

source "$source_dir/scripts/lib/common.sh"
source "$source_dir/scripts/lib/consumers.sh"

# quietly WHAT COMMAND...: runs a build step with its output in a log of its
# own, which is shown only when the step fails.
quietly() {
    local what="$1" log
    shift
    log="$work/$(tr -c 'A-Za-z0-9\n' - <<<"$what").log"
    "$@" >"$log" 2>&1 || { show_log "$log"; fail "$what failed"; }
}

# The prefix is chosen only at install time: the installed files must not
# depend on the prefix given at configure time.
echo "-- build and install"
quietly "configure" env SOURCE_DATE_EPOCH=1700000000 cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCVCLIENTCFG_WERROR=ON \
    -DCVCLIENTCFG_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/opt/not-used -DCMAKE_INSTALL_LIBDIR=lib
quietly "build" cmake --build "$build" -j "$CVCLIENTCFG_JOBS"
quietly "install" cmake --install "$build" --prefix "$prefix"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt"

echo "-- installed layout"
expected="$work/expected-files"
cat >"$expected" <<LIST
bin/cvclientcfg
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
lib/cmake/cvclientcfg/cvclientcfgTargets-release.cmake
lib/cmake/cvclientcfg/cvclientcfgTargets.cmake
lib/libcvclientcfg.so
lib/libcvclientcfg.so.1
lib/libcvclientcfg.so.$version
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
share/man/man3/releaseBuffer.3
LIST
# Exactly these files: no static archive, no test binary, nothing else.
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed-files"
diff -u "$expected" "$work/installed-files" || fail "installed files differ from the expected list (+ installed, - expected)"

[[ "$(readlink "$prefix/lib/libcvclientcfg.so")" == libcvclientcfg.so.1 ]] || fail "libcvclientcfg.so does not link to libcvclientcfg.so.1"
[[ "$(readlink "$prefix/lib/libcvclientcfg.so.1")" == "libcvclientcfg.so.$version" ]] || fail "libcvclientcfg.so.1 does not link to libcvclientcfg.so.$version"
[[ -f "$prefix/lib/libcvclientcfg.so.$version" && ! -L "$prefix/lib/libcvclientcfg.so.$version" ]] || fail "libcvclientcfg.so.$version is not a file"
soname="$(readelf -d "$prefix/lib/libcvclientcfg.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[[ "$soname" == libcvclientcfg.so.1 ]] || fail "SONAME is '$soname'"
# The title line names the version and the source's date (SOURCE_DATE_EPOCH
# at configure time); the page names where the schema of --json is (the
# prefix given at configure time).
title="$(head -1 "$prefix/share/man/man1/cvclientcfg.1")"
[[ "$title" == ".TH CVCLIENTCFG 1 \"2023-11-14\" \"cvclientcfg $version\" \"User Commands\"" ]] \
    || fail "the man page's title line does not name the date 2023-11-14 and the version $version: $title"
grep -qx '\.IR /opt/not-used/share/cvclientcfg/result\.schema\.json ):' "$prefix/share/man/man1/cvclientcfg.1" \
    || fail "the man page does not name the installed schema /opt/not-used/share/cvclientcfg/result.schema.json"
cmp -s "$source_dir/tools/cvclientcfg/output/result.schema.json" "$prefix/share/cvclientcfg/result.schema.json" \
    || fail "the installed schema differs from the source's"
if command -v groff >/dev/null; then
    warnings="$(groff -man -ww -z "$prefix/share/man/man1/cvclientcfg.1" 2>&1)"
    [[ -z "$warnings" ]] || fail "groff warns about the man page: $warnings"
fi
# The library's pages carry the same title line; a page documenting two
# functions is installed under the second name as a link to it.
for page in "$prefix"/share/man/man3/*.3; do
    [[ -L "$page" ]] && continue
    title="$(head -1 "$page")"
    [[ "$title" =~ ^\.TH\ [A-Z_]+\ 3\ \"2023-11-14\"\ \"libcvclientcfg\ $version\"\ \"Library\ Functions\ Manual\"$ ]] \
        || fail "$(basename "$page")'s title line does not name the date 2023-11-14 and the version $version: $title"
done
[[ "$(readlink "$prefix/share/man/man3/_xp_wcstombs.3")" == _xp_mbstowcs.3 ]] \
    || fail "share/man/man3/_xp_wcstombs.3 is not a link to _xp_mbstowcs.3"

# The installed tool finds the installed library by its RUNPATH.
[[ "$(env -u LD_LIBRARY_PATH "$prefix/bin/cvclientcfg" uids)" == FSSTANDARD ]] || fail "installed tool: uids"
[[ "$("$prefix/bin/cvclientcfg" --version)" == "cvclientcfg $version" ]] || fail "installed tool: --version"

echo "-- consumer through find_package"
build_consumers_with_cmake find_package "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix"
# The build RPATH must lead to the prefix, not to the build tree.
check_consumers find_package "$work/consumer-cmake" "$prefix/lib"

echo "-- consumer through pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[[ "$(pkg-config --modversion cvclientcfg)" == "$version" ]] || fail "pkg-config: version"
# The prefix the file was installed into, in canonical form.
read -r cflags < <(pkg-config --cflags cvclientcfg)
[[ "$cflags" == "-I$prefix/include/cvclientcfg" ]] \
    || fail "pkg-config --cflags printed '$cflags', not -I$prefix/include/cvclientcfg"
build_consumers_with_pkg_config pkg-config "$work/consumer-pkg-config"
export LD_LIBRARY_PATH="$prefix/lib"
check_consumers pkg-config "$work/consumer-pkg-config" "$prefix/lib"

echo "70-install: the installation works through find_package and pkg-config"
