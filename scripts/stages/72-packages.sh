#!/usr/bin/env bash
# Native packages, made by the one command packaging/build-packages.sh:
# the versions of CMake, debian/changelog and the RPM spec must agree (and
# their check must catch each disagreement); the Debian and RPM packages are
# built twice, into an absolute and a relative folder, and the .deb files are
# byte-identical; lintian (no error, no warning left un-overridden), rpmlint
# (no error); the RPMs' file lists and metadata; then the Debian packages
# are installed on this machine, the C and C++ consumers are built against
# the system's files only, the tool runs and its man page is found, and
# purging them leaves nothing behind. Runs as root (dpkg -i).
set -euo pipefail

source_dir="$CVCLIENTCFG_SOURCE_DIR"
root="$CVCLIENTCFG_BUILD_ROOT/packages"
packages=(libcvclientcfg1 libcvclientcfg-dev cvclientcfg)
work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-packages.XXXXXX")"
installed_here=0
source "$source_dir/scripts/lib/common.sh"
source "$source_dir/scripts/lib/consumers.sh"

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
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep 'installed' >/dev/null; then
        fail "$package is installed already; remove it first (dpkg --purge ${packages[*]})"
    fi
done

echo "-- versions"
# check-versions.sh says in one line which versions disagree.
version="$("$source_dir/packaging/check-versions.sh" "$source_dir")" || exit 1
echo "CMake, debian/changelog and cvclientcfg.spec: $version"
# Each of the three files, one at a time at another version, must fail the
# check, naming all three versions.
for changed in CMakeLists.txt debian/changelog packaging/rpm/cvclientcfg.spec; do
    copy="$work/versions/$changed"
    rm -rf "$work/versions"
    mkdir -p "$work/versions/debian" "$work/versions/packaging/rpm"
    for file in CMakeLists.txt debian/changelog packaging/rpm/cvclientcfg.spec; do
        cp "$source_dir/$file" "$work/versions/$file"
    done
    sed -i "0,/$version/s//9.8.7/" "$copy"
    cmp -s "$copy" "$source_dir/$changed" && fail "could not change the version in a copy of $changed"
    if message="$("$source_dir/packaging/check-versions.sh" "$work/versions" 2>&1)"; then
        fail "check-versions.sh accepts $changed at 9.8.7 and the others at $version"
    fi
    [[ "$message" == "check-versions: the versions disagree: "*9.8.7* ]] \
        || fail "check-versions.sh, $changed at 9.8.7: '$message'"
done
echo "a disagreeing version in any of the three files fails the packaging"

echo "-- maintainer from the environment"
# The command debian/rules runs to write the packages' control files.
gencontrol() {
    (cd "$source_dir" && env -u DEBEMAIL -u DEBFULLNAME "$@" make -s -n -f debian/rules override_dh_gencontrol)
}
[[ "$(gencontrol DEBEMAIL=a@example.org DEBFULLNAME="A Builder")" == *"-DMaintainer=A Builder <a@example.org>"* ]] \
    || fail "debian/rules does not make DEBFULLNAME <DEBEMAIL> the Maintainer: $(gencontrol DEBEMAIL=a@example.org DEBFULLNAME="A Builder")"
[[ "$(gencontrol DEBEMAIL="A Builder <a@example.org>")" == *"-DMaintainer=A Builder <a@example.org>"* ]] \
    || fail "debian/rules does not make DEBEMAIL the Maintainer: $(gencontrol DEBEMAIL="A Builder <a@example.org>")"
[[ "$(gencontrol)" != *Maintainer* ]] || fail "debian/rules sets a Maintainer without DEBEMAIL: $(gencontrol)"
echo "DEBFULLNAME and DEBEMAIL name the Maintainer; without them debian/control does"

# A pipe's reader takes all it is given (grep without -q, sed rather than
# head): a writer cut off by an early exit fails the pipe under pipefail.

# The packages are made with the distribution's flags only.
unset CFLAGS CXXFLAGS LDFLAGS CPPFLAGS DEB_BUILD_OPTIONS DEBEMAIL DEBFULLNAME SOURCE_DATE_EPOCH

echo "-- packages, built twice: into an absolute and into a relative folder"
rm -rf "$root"
mkdir -p "$root"
"$source_dir/packaging/build-packages.sh" --rpm "$root/first" >/dev/null
(cd "$root" && "$source_dir/packaging/build-packages.sh" --rpm second >/dev/null)

debs="$root/first/packages"
deb_of() { compgen -G "$1/$2_*.deb" || fail "no package $2 in $1"; }
rpm_of() { compgen -G "$1/$2-[0-9]*.rpm" || fail "no RPM package $2 in $1"; }
all_debs=("${packages[@]}" libcvclientcfg1-dbgsym cvclientcfg-dbgsym)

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
for package in "${all_debs[@]}"; do
    cmp -s "$(deb_of "$root/first/packages" "$package")" "$(deb_of "$root/second/packages" "$package")" \
        || fail "the $package .deb files of the two builds differ"
done
echo "identical in both builds: ${compared[*]} and the ${#all_debs[@]} .deb files"

echo "-- lintian"
deb_files=()
for package in "${all_debs[@]}"; do
    deb_files+=("$(deb_of "$debs" "$package")")
done
# Each package alone, as an archive checks it, and all of them together:
# some checks (hardening) see a package differently beside its siblings.
# Its notice about running as root is no finding: the log is shown only on failure.
lint() {
    local what="$1"
    shift
    lintian --fail-on error,warning "$@" >"$work/lintian.log" 2>&1 \
        || { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings on $what"; }
}
for deb in "${deb_files[@]}"; do
    lint "$(basename "$deb")" "$deb"
    # The overridden tags, each with the comment saying why, for a reader to
    # see (with --show-overrides lintian counts them as failures).
    lintian --fail-on none --show-overrides -I "$deb" 2>/dev/null | grep '^O:' || true
done
lint "all packages together" "${deb_files[@]}"

echo "-- Debian package fields"
field() { dpkg-deb -f "$(deb_of "$debs" "$1")" "$2"; }
[[ "$(field libcvclientcfg1 Version)" == "$version-"* ]] || fail "libcvclientcfg1's version $(field libcvclientcfg1 Version) is not $version-<revision>"
deb_version="$(field libcvclientcfg1 Version)"
[[ "$(field libcvclientcfg-dev Depends)" == *"libcvclientcfg1 (= $deb_version)"* ]] \
    || fail "libcvclientcfg-dev does not depend on libcvclientcfg1 (= $deb_version): $(field libcvclientcfg-dev Depends)"
[[ "$(field cvclientcfg Depends)" =~ libcvclientcfg1\ \(\>=\ [0-9.]+\) ]] \
    || fail "cvclientcfg does not depend on libcvclientcfg1 (>= ...): $(field cvclientcfg Depends)"
[[ "$(field libcvclientcfg1 Depends)" == *libstdc++6* ]] || fail "libcvclientcfg1 does not depend on libstdc++6: $(field libcvclientcfg1 Depends)"
# The library and its development files co-install across architectures;
# the tool serves any of them.
declare -A multi_arch=([libcvclientcfg1]=same [libcvclientcfg-dev]=same [cvclientcfg]=foreign)
declare -A section=([libcvclientcfg1]=libs [libcvclientcfg-dev]=libdevel [cvclientcfg]=admin)
for package in "${packages[@]}"; do
    [[ "$(field "$package" Multi-Arch)" == "${multi_arch[$package]}" ]] \
        || fail "$package: Multi-Arch is '$(field "$package" Multi-Arch)', not ${multi_arch[$package]}"
    [[ "$(field "$package" Section)" == "${section[$package]}" ]] \
        || fail "$package: Section is '$(field "$package" Section)', not ${section[$package]}"
    echo "$package: $(field "$package" Depends)"
done
# The symbols file, one line per version node, went into the package.
dpkg-deb --ctrl-tarfile "$(deb_of "$debs" libcvclientcfg1)" | tar -xOf - ./symbols | grep '@CVCLIENTCFG_1 1\.0\.0$' >/dev/null \
    || fail "libcvclientcfg1 has no symbols file dating CVCLIENTCFG_1 to 1.0.0"

echo "-- RPM packages"
rpm_query() { rpm -qp "$@" 2>/dev/null; }
rpmlint -c "$source_dir/packaging/rpm/rpmlintrc.toml" "$debs"/*.rpm >"$work/rpmlint.log" 2>&1 || true
grep -q ' 0 errors, ' "$work/rpmlint.log" || { cat "$work/rpmlint.log" >&2; fail "rpmlint reports errors"; }
# Every warning left is explained in cvclientcfg.spec, beside its cause.
mapfile -t warnings < <(sed -n 's/^[^ ]*: W: \([^ ]*\).*/\1/p' "$work/rpmlint.log" | LC_ALL=C sort -u)
for tag in "${warnings[@]}"; do
    grep -q "rpmlint.*$tag" "$source_dir/packaging/rpm/cvclientcfg.spec" \
        || { cat "$work/rpmlint.log" >&2; fail "rpmlint warns $tag, which cvclientcfg.spec does not explain"; }
done
echo "rpmlint: no error; warnings, each explained in cvclientcfg.spec: ${warnings[*]:-none}"
libdir=/usr/lib64
# The folders of %doc and %license files: NAME-VERSION unless the system's
# rpm names them otherwise (Fedora: NAME).
docdir_format="$(rpm --eval '%{?_docdir_fmt}')"
doc() {
    case "${docdir_format:-%{NAME\}-%{VERSION\}}" in
        *VERSION*) echo "$1-$version" ;;
        *) echo "$1" ;;
    esac
}
declare -A rpm_files
rpm_files[cvclientcfg-libs]="$libdir/libcvclientcfg.so.1
$libdir/libcvclientcfg.so.$version
/usr/share/licenses/$(doc cvclientcfg-libs)/LICENSE"
rpm_files[cvclientcfg-devel]="/usr/include/cvclientcfg/CSetUser.h
/usr/include/cvclientcfg/ClientConfiguration.h
/usr/include/cvclientcfg/FileSystem.h
/usr/include/cvclientcfg/SupportedApp.h
/usr/include/cvclientcfg/cvclientcfg.h
/usr/include/cvclientcfg/cvclientcfg_export.h
/usr/include/cvclientcfg/cvclientcfg_version.h
$libdir/cmake/cvclientcfg/cvclientcfgConfig.cmake
$libdir/cmake/cvclientcfg/cvclientcfgConfigVersion.cmake
$libdir/cmake/cvclientcfg/cvclientcfgTargets-none.cmake
$libdir/cmake/cvclientcfg/cvclientcfgTargets.cmake
$libdir/libcvclientcfg.so
$libdir/pkgconfig/cvclientcfg.pc
/usr/share/doc/$(doc cvclientcfg-devel)/README.md"
rpm_files[cvclientcfg]="/usr/bin/cvclientcfg
/usr/share/cvclientcfg/result.schema.json
/usr/share/licenses/$(doc cvclientcfg)/LICENSE
/usr/share/man/man1/cvclientcfg.1.gz"
for package in cvclientcfg-libs cvclientcfg-devel cvclientcfg; do
    file="$(rpm_of "$debs" "$package")"
    # Files and links; the build ID links are rpmbuild's own.
    diff -u <(echo "${rpm_files[$package]}") \
        <(rpm_query --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$file" | grep -v '^d' | sed 's|^[^ ]* ||' \
            | grep -v '^/usr/lib/\.build-id/' | LC_ALL=C sort) \
        || fail "$package: the RPM holds other files than expected (+ in the RPM, - expected)"
    [[ "$(rpm_query --qf '%{VERSION} %{LICENSE}' "$file")" == "$version MIT" ]] \
        || fail "$package: version and licence are '$(rpm_query --qf '%{VERSION} %{LICENSE}' "$file")', not '$version MIT'"
    rpm_query --qf '%{PACKAGER}\n' "$file" | grep -vx '(none)' >/dev/null || fail "$package: the RPM names no packager"
    requires="$(rpm_query --requires "$file")"
    if [[ "$package" != cvclientcfg-libs ]]; then
        grep -Eqx "cvclientcfg-libs\(x86-64\) = $version-[0-9]+" <<<"$requires" \
            || fail "$package does not require cvclientcfg-libs = $version-<release>: $(tr '\n' ' ' <<<"$requires")"
    fi
done
rpm_query --scripts "$(rpm_of "$debs" cvclientcfg-libs)" | grep -Fx 'postinstall program: /sbin/ldconfig' >/dev/null \
    || fail "cvclientcfg-libs runs no ldconfig after it is installed"
rpm_query --scripts "$(rpm_of "$debs" cvclientcfg-libs)" | grep -Fx 'postuninstall program: /sbin/ldconfig' >/dev/null \
    || fail "cvclientcfg-libs runs no ldconfig after it is removed"
rpm_query --changelog "$(rpm_of "$debs" cvclientcfg)" | sed -n 1p | grep -E -- "- $version-[0-9]+$" >/dev/null \
    || fail "the newest %changelog entry is not for $version: $(rpm_query --changelog "$(rpm_of "$debs" cvclientcfg)" | head -1)"
rpm2cpio "$(rpm_of "$debs" cvclientcfg-devel)" | (mkdir -p "$work/rpm-devel" && cd "$work/rpm-devel" && cpio -idm --quiet)
rpm_pc_variable() { PKG_CONFIG_PATH="$work/rpm-devel$libdir/pkgconfig" pkg-config --variable="$1" cvclientcfg; }
pc_folders="$(rpm_pc_variable includedir) $(rpm_pc_variable libdir)"
[[ "$pc_folders" == "/usr/include /usr/lib64" ]] \
    || fail "the RPM's pkg-config file names $pc_folders, not /usr/include and /usr/lib64"
echo "RPMs: ${!rpm_files[*]} with the files, licence, version, packager, dependencies and ldconfig scriptlets expected"

echo "-- install, use from a fresh consumer, purge"
installed_here=1
dpkg -i "$(deb_of "$debs" libcvclientcfg1)" "$(deb_of "$debs" libcvclientcfg-dev)" "$(deb_of "$debs" cvclientcfg)" >/dev/null
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
[[ "$(cvclientcfg uids)" == FSSTANDARD ]] || fail "the installed cvclientcfg uids did not print FSSTANDARD"
[[ "$(command -v cvclientcfg)" == /usr/bin/cvclientcfg ]] || fail "cvclientcfg is not /usr/bin/cvclientcfg"
man_page="$(man -w cvclientcfg)" || fail "man -w cvclientcfg finds no man page"
title="$(zcat "$man_page" | sed -n 1p)"
[[ "$title" =~ ^\.TH\ CVCLIENTCFG\ 1\ \"[0-9]{4}-[0-9]{2}-[0-9]{2}\"\ \"cvclientcfg\ $version\" ]] \
    || fail "the installed man page's title line names no date and version $version: $title"
schema=/usr/share/cvclientcfg/result.schema.json
[[ -f "$schema" ]] || fail "the tool's schema is not installed as $schema"
zcat "$man_page" | grep -Fqx ".IR $schema ):" || fail "the man page does not name the installed $schema"
echo "man page: $man_page, $title; schema: $schema"

read -r cflags < <(pkg-config --cflags cvclientcfg)
read -r libs < <(pkg-config --libs cvclientcfg)
[[ "$cflags" == -I/usr/include/cvclientcfg && "$libs" == -lcvclientcfg ]] \
    || fail "pkg-config prints '$cflags' and '$libs', not -I/usr/include/cvclientcfg and -lcvclientcfg"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
build_consumers_with_cmake find_package "$work/consumer-cmake"
check_consumers find_package "$work/consumer-cmake" "(/usr)?/lib/$multiarch"
build_consumers_with_pkg_config pkg-config "$work/consumer-pkg-config"
check_consumers pkg-config "$work/consumer-pkg-config" "(/usr)?/lib/$multiarch"

purge
installed_here=0
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
        fail "$package is still known to dpkg after --purge"
    fi
    while IFS= read -r file; do
        [[ ! -e "$file" && ! -L "$file" ]] || fail "$file is left after dpkg --purge $package"
    done < <(dpkg-deb --fsys-tarfile "$(deb_of "$debs" "$package")" | tar -tf - | sed 's|^\./|/|' | grep -v '/$')
    [[ ! -e "/usr/share/doc/$package" ]] || fail "/usr/share/doc/$package is left after dpkg --purge"
done
! ldconfig -p | grep -q libcvclientcfg || fail "the dynamic linker's cache still lists libcvclientcfg"
! command -v cvclientcfg >/dev/null || fail "cvclientcfg is still on PATH after dpkg --purge"
[[ ! -e "$schema" ]] || fail "$schema is left after dpkg --purge"
echo "72-packages: built, reproducible, lintian- and rpmlint-clean, installed, used and purged without a trace"
