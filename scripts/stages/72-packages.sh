#!/usr/bin/env bash
# Native packages, made by the one command packaging/build-packages.sh:
# the versions of CMake, debian/changelog, the RPM spec and the Python
# package must agree (and their check must catch each disagreement); the
# Debian and RPM packages are built twice, into an absolute and a relative
# folder, and every .deb and .rpm file is byte-identical; lintian (no error,
# no warning left un-overridden), rpmlint (no error); the packages' fields,
# the RPMs' file lists, build time and host, their stripped binaries and
# -debuginfo packages; then the Debian packages are installed on this
# machine, the C and C++ consumers are built against the system's files
# only, the tool runs, its man page and a section-3 page for each exported
# C function are found, the system's /usr/bin/python3 imports the Python
# package from a folder outside the tree with no environment and runs a
# declaration through it, and purging them leaves nothing behind. Runs as
# root (dpkg -i).
set -euo pipefail

source_dir="$CVCLIENTCFG_SOURCE_DIR"
root="$CVCLIENTCFG_BUILD_ROOT/packages"
packages=(libcvclientcfg1 libcvclientcfg-dev cvclientcfg python3-cvclientcfg)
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
echo "CMake, debian/changelog, cvclientcfg.spec and _version.py: $version"
# Each of the four files, one at a time at another version, must fail the
# check, naming all four versions.
version_files=(CMakeLists.txt debian/changelog packaging/rpm/cvclientcfg.spec python/src/cvclientcfg/_version.py)
for changed in "${version_files[@]}"; do
    copy="$work/versions/$changed"
    rm -rf "$work/versions"
    for file in "${version_files[@]}"; do
        mkdir -p "$(dirname "$work/versions/$file")"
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
echo "a disagreeing version in any of the four files fails the packaging"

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

echo "-- the packaging command's messages"
build_packages="$source_dir/packaging/build-packages.sh"
"$build_packages" --help | grep -F CVCLIENTCFG_JOBS >/dev/null || fail "build-packages.sh --help does not name CVCLIENTCFG_JOBS"
# Without git on PATH (a folder with the few programs the script needs
# before its checks), and with git in a copy that is no checkout.
mkdir -p "$work/no-git" "$work/no-checkout"
for program in dirname nproc; do
    ln -s "$(command -v "$program")" "$work/no-git/$program"
done
declare -A refusals=(
    [no-git]="$(env PATH="$work/no-git" "$BASH" "$build_packages" "$work/unused" 2>&1 >/dev/null || true)"
    [no-checkout]="$(cp -R "$source_dir/packaging" "$work/no-checkout/" \
        && "$BASH" "$work/no-checkout/packaging/build-packages.sh" "$work/unused" 2>&1 >/dev/null || true)"
)
[[ "${refusals[no-git]}" == "build-packages: git is missing: install the Debian package git"* ]] \
    || fail "build-packages.sh without git says '${refusals[no-git]}'"
[[ "${refusals[no-checkout]}" == "build-packages: $work/no-checkout is not a git checkout with a commit" ]] \
    || fail "build-packages.sh outside a checkout says '${refusals[no-checkout]}'"
[[ ! -e "$work/unused" ]] || fail "build-packages.sh made its folder before refusing"
echo "--help names CVCLIENTCFG_JOBS; without git, and outside a checkout, one line says why"

# A pipe's reader takes all it is given (grep without -q, sed rather than
# head): a writer cut off by an early exit fails the pipe under pipefail.

# The packages are made with the distribution's flags only.
unset CFLAGS CXXFLAGS LDFLAGS CPPFLAGS DEB_BUILD_OPTIONS DEBEMAIL DEBFULLNAME SOURCE_DATE_EPOCH

echo "-- packages, built twice: into an absolute and into a relative folder"
rm -rf "$root"
mkdir -p "$root"
"$build_packages" --rpm "$root/first" >"$work/first.out"
(cd "$root" && "$build_packages" --rpm second >/dev/null)
# A line a step, then what it wrote.
expected_steps="build-packages: building the Debian packages ($CVCLIENTCFG_JOBS jobs; the log is $root/first/build-packages.log)
build-packages: building the RPMs
build-packages: wrote 12 packages to $root/first/packages"
diff -u <(echo "$expected_steps") <(grep '^build-packages: ' "$work/first.out" | grep -v 'uncommitted\|untracked') \
    || fail "build-packages.sh says other steps than expected (+ what it said)"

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
# Every package file, .deb and .rpm: the same names, the same bytes.
package_files() { (cd "$1" && find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.rpm' \) | sed 's|^\./||' | LC_ALL=C sort); }
diff -u <(package_files "$root/first/packages") <(package_files "$root/second/packages") \
    || fail "the two builds made other package files (- first, + second)"
mapfile -t package_names < <(package_files "$root/first/packages")
rpm_count=0
for name in "${package_names[@]}"; do
    cmp -s "$root/first/packages/$name" "$root/second/packages/$name" || fail "$name differs between the two builds"
    [[ "$name" != *.rpm ]] || rpm_count=$((rpm_count + 1))
done
((rpm_count == 6)) || fail "the builds made $rpm_count RPMs, not 6: ${package_names[*]}"
echo "identical in both builds: ${compared[*]}, the ${#all_debs[@]} .deb files and the $rpm_count .rpm files"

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
# The Python package is the same for every architecture (Multi-Arch: no,
# dpkg-deb's default): it loads the library of the interpreter's.
declare -A multi_arch=([libcvclientcfg1]=same [libcvclientcfg-dev]=same [cvclientcfg]=foreign [python3-cvclientcfg]=no)
declare -A section=([libcvclientcfg1]=libs [libcvclientcfg-dev]=libdevel [cvclientcfg]=admin [python3-cvclientcfg]=python)
arch="$(dpkg --print-architecture)"
declare -A architecture=([libcvclientcfg1]=$arch [libcvclientcfg-dev]=$arch [cvclientcfg]=$arch [python3-cvclientcfg]=all)
for package in "${packages[@]}"; do
    [[ "$(field "$package" Architecture)" == "${architecture[$package]}" ]] \
        || fail "$package: Architecture is '$(field "$package" Architecture)', not ${architecture[$package]}"
    [[ "$(field "$package" Multi-Arch)" == "${multi_arch[$package]}" ]] \
        || fail "$package: Multi-Arch is '$(field "$package" Multi-Arch)', not ${multi_arch[$package]}"
    [[ "$(field "$package" Section)" == "${section[$package]}" ]] \
        || fail "$package: Section is '$(field "$package" Section)', not ${section[$package]}"
    echo "$package: $(field "$package" Depends)"
done
# What the Python package loads (the library, through ctypes) and runs (the
# tool, for check()), of this release at least, and the system's Python 3.
python_depends="$(field python3-cvclientcfg Depends)"
for needed in "libcvclientcfg1 (>= $deb_version)" "cvclientcfg (>= $deb_version)" "python3:any"; do
    [[ ", $python_depends," == *", $needed,"* ]] || fail "python3-cvclientcfg does not depend on $needed: $python_depends"
done
# The files of the Python package that the source tarball holds (git
# archive: the files git tracks), as paths below python/src.
python_sources() {
    git -C "$source_dir/python/src" ls-files cvclientcfg
}
# The package's modules as the source has them, for every Python 3 of the
# system (usr/lib/python3), byte-compiled on installation, not in the package.
python_expected="$work/python-expected"
{
    python_sources | sed 's|^|/usr/lib/python3/dist-packages/|'
    for file in METADATA RECORD WHEEL top_level.txt; do
        echo "/usr/lib/python3/dist-packages/cvclientcfg-$version.dist-info/$file"
    done
    echo /usr/share/doc/python3-cvclientcfg/README.md.gz
    echo /usr/share/doc/python3-cvclientcfg/changelog.Debian.gz
    echo /usr/share/doc/python3-cvclientcfg/copyright
} | LC_ALL=C sort >"$python_expected"
diff -u "$python_expected" <(dpkg-deb --fsys-tarfile "$(deb_of "$debs" python3-cvclientcfg)" | tar -tf - | grep -v '/$' \
    | sed 's|^\./|/|' | LC_ALL=C sort) || fail "python3-cvclientcfg holds other files than expected (+ in the package, - expected)"
# The section-3 pages are in the development package, a link for the second
# name of a page.
dev_pages="$(dpkg-deb -c "$(deb_of "$debs" libcvclientcfg-dev)" | sed -n 's|.* \./usr/share/man/man3/\([^ /][^ ]*\).*|\1|p' | LC_ALL=C sort | tr '\n' ' ')"
[[ "$dev_pages" == "_xp_mbstowcs.3.gz _xp_wcstombs.3.gz configureClient.3.gz getConversionCodeset.3.gz getDiscoveredUIDs.3.gz getStatusName.3.gz joinRecords.3.gz libcvclientcfg.3.gz releaseBuffer.3.gz " ]] \
    || fail "libcvclientcfg-dev holds other section-3 pages than expected: $dev_pages"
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
/usr/include/cvclientcfg/cvclientcfg_status.h
/usr/include/cvclientcfg/cvclientcfg_version.h
$libdir/cmake/cvclientcfg/cvclientcfgConfig.cmake
$libdir/cmake/cvclientcfg/cvclientcfgConfigVersion.cmake
$libdir/cmake/cvclientcfg/cvclientcfgTargets-none.cmake
$libdir/cmake/cvclientcfg/cvclientcfgTargets.cmake
$libdir/libcvclientcfg.so
$libdir/pkgconfig/cvclientcfg.pc
/usr/share/doc/$(doc cvclientcfg-devel)/README.md
/usr/share/man/man3/_xp_mbstowcs.3.gz
/usr/share/man/man3/_xp_wcstombs.3.gz
/usr/share/man/man3/configureClient.3.gz
/usr/share/man/man3/getConversionCodeset.3.gz
/usr/share/man/man3/getDiscoveredUIDs.3.gz
/usr/share/man/man3/getStatusName.3.gz
/usr/share/man/man3/joinRecords.3.gz
/usr/share/man/man3/libcvclientcfg.3.gz
/usr/share/man/man3/releaseBuffer.3.gz"
rpm_files[cvclientcfg]="/usr/bin/cvclientcfg
/usr/share/cvclientcfg/result.schema.json
/usr/share/licenses/$(doc cvclientcfg)/LICENSE
/usr/share/man/man1/cvclientcfg.1.gz"
# The Python package in Fedora's python3_sitelib of the Python it was built
# with: the source's modules, each byte-compiled at levels 0 and 1, and the
# metadata without the build root's RECORD.
python_abi="$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
sitelib="/usr/lib/python$python_abi/site-packages"
rpm_files[python3-cvclientcfg]="$(
    python_sources | sed "s|^|$sitelib/|"
    python_sources | grep '\.py$' | while read -r module; do
        stem="$(basename "$module" .py)"
        for suffix in pyc opt-1.pyc; do
            echo "$sitelib/$(dirname "$module")/__pycache__/$stem.cpython-${python_abi/./}.$suffix"
        done
    done
    for file in INSTALLER METADATA WHEEL top_level.txt; do
        echo "$sitelib/cvclientcfg-$version.dist-info/$file"
    done
    echo "/usr/share/doc/$(doc python3-cvclientcfg)/README.md"
    echo "/usr/share/licenses/$(doc python3-cvclientcfg)/LICENSE"
)"
rpm_files[python3-cvclientcfg]="$(LC_ALL=C sort <<<"${rpm_files[python3-cvclientcfg]}")"
for package in cvclientcfg-libs cvclientcfg-devel cvclientcfg python3-cvclientcfg; do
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
    case "$package" in
        cvclientcfg-libs) ;;
        python3-cvclientcfg)
            for needed in "cvclientcfg-libs = $version-[0-9]+" "cvclientcfg = $version-[0-9]+" "python\(abi\) = $python_abi"; do
                grep -Eqx "$needed" <<<"$requires" \
                    || fail "$package does not require $needed: $(tr '\n' ' ' <<<"$requires")"
            done
            [[ "$(rpm_query --qf '%{ARCH}' "$file")" == noarch ]] || fail "$package is not noarch"
            rpm_query --provides "$file" | grep -Eqx "python3dist\(cvclientcfg\) = [0-9.]+" \
                || fail "$package does not provide python3dist(cvclientcfg)"
            ;;
        *)
            grep -Eqx "cvclientcfg-libs\(x86-64\) = $version-[0-9]+" <<<"$requires" \
                || fail "$package does not require cvclientcfg-libs = $version-<release>: $(tr '\n' ' ' <<<"$requires")"
            ;;
    esac
done
# Reproducible: built at the date of the newest debian/changelog entry, on
# no host by name.
changelog_date="$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -STimestamp)"
for file in "$debs"/*.rpm; do
    built="$(rpm_query --qf '%{BUILDTIME} %{BUILDHOST}' "$file")"
    [[ "$built" == "$changelog_date reproducible" ]] \
        || fail "$(basename "$file") was built at and on '$built', not '$changelog_date reproducible'"
done
# Stripped, the debug information in the -debuginfo packages, found by the
# build ID of each binary.
for package in cvclientcfg:/usr/bin/cvclientcfg cvclientcfg-libs:$libdir/libcvclientcfg.so.$version; do
    binary="${package#*:}"
    package="${package%%:*}"
    unpacked="$work/rpm-$package"
    mkdir -p "$unpacked"
    for from in "$package" "$package-debuginfo"; do
        rpm2cpio "$(rpm_of "$debs" "$from")" | (cd "$unpacked" && cpio -idm --quiet)
    done
    sections="$(readelf -S -W "$unpacked$binary")"
    [[ "$sections" != *" .symtab "* && "$sections" != *" .debug_info "* ]] \
        || fail "$package: $binary keeps its symbol table or debug information (not stripped)"
    build_id="$(readelf -n "$unpacked$binary" | sed -n 's/^ *Build ID: *//p')"
    debug_file="$unpacked/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
    [[ -n "$build_id" && -e "$debug_file" ]] || fail "$package-debuginfo holds no debug file for $binary's build ID '$build_id'"
    readelf -S -W "$debug_file" | grep -F ' .debug_info ' >/dev/null \
        || fail "$package-debuginfo: the debug file of $binary holds no debug information"
    readelf -S -W "$debug_file" | grep -F ' .symtab ' >/dev/null || fail "$package-debuginfo: the debug file of $binary holds no symbol table"
done
echo "RPMs built at $changelog_date on host 'reproducible'; the tool and the library stripped, their debug information in cvclientcfg-debuginfo and cvclientcfg-libs-debuginfo"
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
install_files=()
for package in "${packages[@]}"; do
    install_files+=("$(deb_of "$debs" "$package")")
done
dpkg -i "${install_files[@]}" >/dev/null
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

# A section-3 page for each exported C function (the list's bare names that
# the installed library exports as functions, not as variables), found by
# man and rendered without a warning, and the overview.
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
installed_library="/usr/lib/$multiarch/libcvclientcfg.so.1"
mapfile -t c_functions < <(LC_ALL=C comm -12 \
    <(sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)@.*/\1/p' "$source_dir/tests/packaging/exported-symbols.txt" | LC_ALL=C sort -u) \
    <(nm -D --defined-only "$installed_library" | awk '$2 == "T" { sub(/@.*/, "", $3); print $3 }' | LC_ALL=C sort -u))
[[ " ${c_functions[*]} " == *" configureClient "* ]] || fail "no C function found in the exported-symbol list: ${c_functions[*]}"
for page in "${c_functions[@]}" libcvclientcfg _xp_mbstowcs _xp_wcstombs; do
    path="$(man -w 3 "$page" 2>/dev/null)" || fail "man 3 $page finds no page"
    # man names the page that a link leads to.
    [[ "$path" == /usr/share/man/man3/*.3.gz ]] || fail "man 3 $page finds $path, not a page of /usr/share/man/man3"
    rendered="$(MANWIDTH=80 man --warnings=w 3 "$page" 2>"$work/man.log")" || fail "man 3 $page fails: $(cat "$work/man.log")"
    [[ ! -s "$work/man.log" ]] || fail "man 3 $page warns: $(cat "$work/man.log")"
    [[ "$(sed -n '/^NAME$/{n;p;q}' <<<"$rendered")" == *"$page"* ]] || fail "the NAME of man 3 $page does not name $page"
    [[ "$rendered" == *"libcvclientcfg $version"* ]] || fail "man 3 $page does not name libcvclientcfg $version"
done
echo "section-3 pages: ${c_functions[*]}, libcvclientcfg, _xp_mbstowcs, _xp_wcstombs"

# The system's Python imports the package from a folder outside the tree,
# with no environment at all (the tool is found on the default PATH), loads
# the system's library and runs a declaration through configure() and
# check().
outside="$work/elsewhere"
mkdir -p "$outside"
cat >"$outside/use.py" <<'PYTHON'
import os
import cvclientcfg

print(os.path.dirname(cvclientcfg.__file__))
print(cvclientcfg.__version__)
print(" ".join(cvclientcfg.discovered_uids()))
with open("/proc/self/maps", encoding="ascii", errors="replace") as maps:
    print(sorted({line.split()[-1] for line in maps if "libcvclientcfg" in line}))
result = cvclientcfg.configure({"FILESYSTEM": "STANDARD", "CVUSER_DOMAIN": "CORP", "CVUSER_NAME": "operator"},
                               password="the service account's password")
print(result.status, result.name, result.messages)
checked = cvclientcfg.check(";FILESYSTEM=STANDARD;TYPO=1")
print(checked.status, [(warning.position, warning.key, warning.kind) for warning in checked.warnings])
PYTHON
used="$(cd "$outside" && env -i /usr/bin/python3 -B use.py 2>&1)" || fail "the system's python3 could not use the package: $used"
library_file="$(readlink -f "$installed_library")"
expected_use="/usr/lib/python3/dist-packages/cvclientcfg
$version
FSSTANDARD
['$library_file']
0 ok []
0 [(2, 'TYPO', 'unknown_key')]"
diff -u <(echo "$expected_use") <(echo "$used") || fail "the system's python3 used the package otherwise than expected (+ what it printed)"
echo "python3 from $outside, no environment: cvclientcfg $version from /usr/lib/python3/dist-packages, $library_file, configure and check"

read -r cflags < <(pkg-config --cflags cvclientcfg)
read -r libs < <(pkg-config --libs cvclientcfg)
[[ "$cflags" == -I/usr/include/cvclientcfg && "$libs" == -lcvclientcfg ]] \
    || fail "pkg-config prints '$cflags' and '$libs', not -I/usr/include/cvclientcfg and -lcvclientcfg"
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
# Nor the modules' byte code, which the installation compiled.
[[ ! -e /usr/lib/python3/dist-packages/cvclientcfg ]] || fail "/usr/lib/python3/dist-packages/cvclientcfg is left after dpkg --purge"
echo "72-packages: built, reproducible, lintian- and rpmlint-clean, installed, used and purged without a trace"
