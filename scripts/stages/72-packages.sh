#!/usr/bin/env bash
# Native packages: builds the Debian and RPM packages twice (in two folders,
# from two copies of the source) and checks that the libraries and programs
# in them are byte-identical; lintian on the Debian packages (no error, no
# warning left un-overridden); the RPMs hold the same files as the Debian
# packages; then installs the three Debian packages on this machine, builds
# the C and C++ consumers against the system's files only, runs the tool and
# finds its man page, purges the packages and checks that nothing is left.
# Runs as root (dpkg -i).
set -euo pipefail

source_dir="$CVCLIENTCFG_SOURCE_DIR"
root="$CVCLIENTCFG_BUILD_ROOT/packages"
consumer_source="$source_dir/tests/packaging/consumer"
packages=(libcvclientcfg1 libcvclientcfg-dev cvclientcfg)
work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-packages.XXXXXX")"
installed_here=0

fail() {
    echo "72-packages: $*" >&2
    exit 1
}
purge() {
    dpkg --purge "${packages[@]}" >/dev/null
}
cleanup() {
    if ((installed_here)); then
        purge || echo "72-packages: could not purge ${packages[*]}" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT

[[ $(id -u) -eq 0 ]] || fail "needs root to install the packages with dpkg -i"
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
        fail "$package is installed already; remove it first (dpkg --purge ${packages[*]})"
    fi
done

export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date -u +%s)}"
# The packages are made without the caller's compile flags.
unset CFLAGS CXXFLAGS LDFLAGS CPPFLAGS

echo "-- packages, built twice in two folders from two copies of the source"
rm -rf "$root"
mkdir -p "$root" "$work/source-copy"
(cd "$source_dir" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -xf - -C "$work/source-copy"
"$source_dir/packaging/build-packages.sh" --rpm "$root/first" >/dev/null
"$work/source-copy/packaging/build-packages.sh" --rpm "$root/second" >/dev/null

debs="$root/first/packages"
deb_of() { compgen -G "$1/$2_*.deb" || fail "no package $2 in $1"; }
rpm_of() { compgen -G "$1/$2-[0-9]*.rpm" || fail "no RPM package $2 in $1"; }

for package in "${packages[@]}"; do
    for build in first second; do
        dpkg-deb -x "$(deb_of "$root/$build/packages" "$package")" "$work/$build"
    done
done
compared=()
while IFS= read -r file; do
    cmp -s "$work/first/$file" "$work/second/$file" || fail "$file differs between the two builds"
    compared+=("/$file")
done < <(cd "$work/first" && find . -type f \( -name '*.so.*' -o -path './usr/bin/*' \) | sed 's|^\./||' | LC_ALL=C sort)
[[ ${#compared[@]} -gt 0 ]] || fail "the packages hold no library and no program to compare"
for package in "${packages[@]}"; do
    cmp -s "$(deb_of "$root/first/packages" "$package")" "$(deb_of "$root/second/packages" "$package")" \
        || fail "the $package .deb files of the two builds differ"
done
echo "identical in both builds: ${compared[*]} and the ${#packages[@]} .deb files"

echo "-- lintian"
deb_files=()
for package in "${packages[@]}"; do
    deb_files+=("$(deb_of "$debs" "$package")")
done
# Its notice about running as root is no finding: the log is shown only on failure.
lintian --fail-on error,warning "${deb_files[@]}" >"$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }
# The overridden tags, each with the comment saying why, for a reader to see
# (with --show-overrides lintian counts them as failures).
lintian --fail-on none --show-overrides "${deb_files[@]}" 2>/dev/null | grep '^O:' || true

echo "-- dependencies"
depends() { dpkg-deb -f "$(deb_of "$debs" "$1")" Depends; }
version="$(dpkg-deb -f "$(deb_of "$debs" libcvclientcfg1)" Version)"
[[ "$(depends libcvclientcfg-dev)" == *"libcvclientcfg1 (= $version)"* ]] || fail "libcvclientcfg-dev does not depend on libcvclientcfg1 (= $version): $(depends libcvclientcfg-dev)"
[[ "$(depends cvclientcfg)" =~ libcvclientcfg1\ \(\>=\ [0-9.]+\) ]] || fail "cvclientcfg does not depend on libcvclientcfg1 (>= ...): $(depends cvclientcfg)"
[[ "$(depends libcvclientcfg1)" == *libstdc++6* ]] || fail "libcvclientcfg1 does not depend on libstdc++6: $(depends libcvclientcfg1)"
for package in "${packages[@]}"; do
    echo "$package: $(depends "$package")"
done
# The library and its development files co-install across architectures;
# the tool serves any of them.
declare -A multi_arch=([libcvclientcfg1]=same [libcvclientcfg-dev]=same [cvclientcfg]=foreign)
for package in "${packages[@]}"; do
    field="$(dpkg-deb -f "$(deb_of "$debs" "$package")" Multi-Arch)"
    [[ "$field" == "${multi_arch[$package]}" ]] || fail "$package: Multi-Arch is '$field', not ${multi_arch[$package]}"
done

echo "-- RPM packages hold the same files"
# Files and links only: each format lists its directories its own way.
for package in "${packages[@]}"; do
    dpkg-deb --fsys-tarfile "$(deb_of "$debs" "$package")" | tar -tvf - | grep -v '^d' \
        | sed -E 's|.* \./|/|; s| -> .*||' | LC_ALL=C sort >"$work/$package.deb-files"
    rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$(rpm_of "$debs" "$package")" 2>/dev/null | grep -v '^d' \
        | sed 's|^[^ ]* ||' | LC_ALL=C sort >"$work/$package.rpm-files"
    diff -u "$work/$package.deb-files" "$work/$package.rpm-files" \
        || fail "$package: the RPM's files differ from the Debian package's (+ RPM, - Debian)"
    [[ -s "$work/$package.deb-files" ]] || fail "$package holds no file"
    # The same synopsis and long description, every line of it.
    [[ "$(rpm -qp --qf '%{SUMMARY}\n%{DESCRIPTION}' "$(rpm_of "$debs" "$package")" 2>/dev/null)" \
        == "$(dpkg-deb -f "$(deb_of "$debs" "$package")" Description | sed 's/^ //')" ]] \
        || fail "$package: the RPM's summary and description differ from the Debian package's Description"
done
echo "the same files in both formats: $(cat "$work"/*.deb-files | wc -l) in ${#packages[@]} packages"

echo "-- install, use from a fresh consumer, purge"
installed_here=1
dpkg -i "${deb_files[@]}" >/dev/null
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
[[ "$(cvclientcfg uids)" == FSSTANDARD ]] || fail "the installed cvclientcfg uids did not print FSSTANDARD"
[[ "$(command -v cvclientcfg)" == /usr/bin/cvclientcfg ]] || fail "cvclientcfg is not /usr/bin/cvclientcfg"
man_page="$(man -w cvclientcfg)" || fail "man -w cvclientcfg finds no man page"
echo "man page: $man_page"

check_consumer() {
    local what="$1" directory="$2" program
    for program in uids_c configuration_cxx; do
        ldd "$directory/$program" | grep -Eq 'libcvclientcfg\.so\.1 => (/usr)?/lib/' \
            || fail "$what: $program does not load the system's library"
    done
    [[ "$("$directory/uids_c")" == FSSTANDARD ]] || fail "$what: the C consumer failed"
    [[ "$("$directory/configuration_cxx")" == "FSSTANDARD operator 0 0" ]] || fail "$what: the C++ consumer failed"
    echo "$what: the C and C++ consumers work against the system's files"
}
cmake -S "$consumer_source" -B "$work/consumer-cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer-cmake" -j "$CVCLIENTCFG_JOBS" >/dev/null
check_consumer find_package "$work/consumer-cmake"
mkdir -p "$work/consumer-pkg-config"
read -r -a cflags <<<"$(pkg-config --cflags cvclientcfg)"
read -r -a libs <<<"$(pkg-config --libs cvclientcfg)"
cc -std=c99 -Wall -Wextra -Werror "${cflags[@]}" "$consumer_source/uids.c" "${libs[@]}" -o "$work/consumer-pkg-config/uids_c"
c++ -std=c++17 -Wall -Wextra -Werror "${cflags[@]}" "$consumer_source/configuration.cpp" "${libs[@]}" -o "$work/consumer-pkg-config/configuration_cxx"
check_consumer pkg-config "$work/consumer-pkg-config"

purge
installed_here=0
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
        fail "$package is still known to dpkg after --purge"
    fi
    while IFS= read -r file; do
        [[ ! -e "$file" && ! -L "$file" ]] || fail "$file is left after dpkg --purge $package"
    done <"$work/$package.deb-files"
    [[ ! -e "/usr/share/doc/$package" ]] || fail "/usr/share/doc/$package is left after dpkg --purge"
done
! ldconfig -p | grep -q libcvclientcfg || fail "the dynamic linker's cache still lists libcvclientcfg"
! command -v cvclientcfg >/dev/null || fail "cvclientcfg is still on PATH after dpkg --purge"
echo "72-packages: built, reproducible, lintian-clean, installed, used and purged without a trace"
