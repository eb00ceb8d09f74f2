#!/usr/bin/env bash
# Builds the Debian packages libcvclientcfg1, libcvclientcfg-dev and
# cvclientcfg with their -dbgsym packages (dpkg-buildpackage, debian/), and
# with --rpm the RPMs cvclientcfg, cvclientcfg-libs and cvclientcfg-devel
# with the -debuginfo packages of the first two (rpmbuild,
# packaging/rpm/cvclientcfg.spec), and the Python package of each format,
# all into FOLDER/packages/.
#   packaging/build-packages.sh [--rpm] [FOLDER]   (default: build-packages)
# CVCLIENTCFG_JOBS is how many compilers run at once (default: nproc).
#
# Both build from the tarball that `git archive` makes of this checkout, as
# a distribution builds from a release tarball: committed files, and the
# uncommitted changes to tracked files (git stash create), which the output
# says; files git does not track are left out. SOURCE_DATE_EPOCH is the
# date of debian/changelog's newest entry unless it is set, so two builds
# give the same bytes. DEBFULLNAME and DEBEMAIL, when set, name the
# packages' maintainer (Maintainer, Packager).
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() {
    echo "build-packages: $*" >&2
    exit 1
}

usage="usage: packaging/build-packages.sh [--rpm] [FOLDER]"
help() {
    cat <<EOF
$usage
Builds the Debian packages (and with --rpm the RPMs) of this checkout's
committed files and uncommitted changes into FOLDER/packages/ (default:
build-packages/ in the checkout).
  CVCLIENTCFG_JOBS   how many compilers run at once (default: nproc, $(nproc) here)
  SOURCE_DATE_EPOCH  the packages' date (default: debian/changelog's newest entry)
  DEBFULLNAME, DEBEMAIL  the packages' maintainer (default: debian/control's)
EOF
}

rpm=0
case "${1:-}" in
    -h | --help) help; exit 0 ;;
    --rpm) rpm=1; shift ;;
esac
(($# <= 1)) || fail "$usage"
[[ "${1:-}" != -* ]] || fail "unknown option $1 ($usage)"
folder="${1:-$source_dir/build-packages}"
jobs="${CVCLIENTCFG_JOBS:-$(nproc)}"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || fail "CVCLIENTCFG_JOBS is '$jobs', not a number of jobs"

command -v git >/dev/null || fail "git is missing: install the Debian package git (the packages are built from git archive)"
git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null 2>&1 || fail "$source_dir is not a git checkout with a commit"
command -v dpkg-checkbuilddeps >/dev/null || fail "dpkg-checkbuilddeps is missing: install the Debian package dpkg-dev"
(cd "$source_dir" && dpkg-checkbuilddeps) 2>&1 | sed 's/^dpkg-checkbuilddeps: error: /build-packages: /' >&2 \
    || fail "the build dependencies of debian/control are missing (apt-get build-dep $source_dir)"
if ((rpm)); then
    command -v rpmbuild >/dev/null || fail "rpmbuild is missing: install the Debian package rpm"
    # The -debuginfo packages (cvclientcfg.spec).
    command -v find-debuginfo >/dev/null || fail "find-debuginfo is missing: install the Debian package debugedit"
    command -v eu-strip >/dev/null || fail "eu-strip is missing: install the Debian package elfutils"
fi
version="$("$source_dir/packaging/check-versions.sh" "$source_dir")"

# A relative FOLDER is taken from where the command runs.
mkdir -p "$folder"
folder="$(cd "$folder" && pwd)"
sources="$folder/source"
rm -rf "$folder/packages" "$sources" "$folder/rpmbuild"
mkdir -p "$folder/packages" "$sources"

tree="$(git -C "$source_dir" stash create)"
if [[ -n "$tree" ]]; then
    echo "build-packages: building HEAD with the uncommitted changes to tracked files"
else
    tree=HEAD
fi
untracked="$(git -C "$source_dir" ls-files --others --exclude-standard | wc -l)"
if ((untracked > 0)); then
    echo "build-packages: $untracked untracked files are left out (git add them to build them)"
fi
tarball="$sources/cvclientcfg-$version.tar.gz"
git -C "$source_dir" archive --format=tar.gz --prefix="cvclientcfg-$version/" -o "$tarball" "$tree"
tar -xzf "$tarball" -C "$sources"
unpacked="$sources/cvclientcfg-$version"

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$unpacked/debian/changelog" -STimestamp)"
fi
export SOURCE_DATE_EPOCH
# The test suite is off in the package builds (debian/rules, cvclientcfg.spec).
export DEB_BUILD_OPTIONS="nocheck parallel=$jobs ${DEB_BUILD_OPTIONS:-}"
# The packages are built with the distribution's tools alone, as a build
# daemon builds them: an interpreter or compiler installed for one user or
# under /usr/local (pyenv's python3, say) would otherwise build them, and
# the distribution's modules that the build needs would be missing there.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

# Each step's output goes to the log; a failing step shows its end.
log="$folder/build-packages.log"
: >"$log"
step() {
    local what="$1"
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        fail "$what failed (the whole output is in $log)"
    fi
}

# dpkg-buildpackage writes the packages beside the source folder.
echo "build-packages: building the Debian packages ($jobs jobs; the log is $log)"
(cd "$unpacked" && step dpkg-buildpackage dpkg-buildpackage -us -uc -b)
mv "$sources"/*.deb "$folder/packages/"

if ((rpm)); then
    rpm_options=(--define "_topdir $folder/rpmbuild" --define "_sourcedir $sources"
        --define "_rpmdir $folder/packages" --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm"
        --define "_smp_build_ncpus $jobs")
    if [[ -n "${DEBEMAIL:-}" ]]; then
        packager="${DEBFULLNAME:+$DEBFULLNAME <}$DEBEMAIL${DEBFULLNAME:+>}"
    else
        packager="$(sed -n 's/^Maintainer:[[:space:]]*//p' "$unpacked/debian/control")"
    fi
    rpm_options+=(--define "packager $packager")
    # Debian's brp-compress is a bash script started by /bin/sh, which is
    # dash here: run by bash, it compresses the man pages as it does on Fedora.
    rpm_options+=(--define "__brp_compress bash %{_rpmconfigdir}/brp-compress %{?_prefix}")
    # This machine's RPM database holds none of the build dependencies.
    echo "build-packages: building the RPMs"
    step rpmbuild rpmbuild -bb --nodeps "${rpm_options[@]}" "$unpacked/packaging/rpm/cvclientcfg.spec"
fi

mapfile -t made < <(find "$folder/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.rpm' \) | LC_ALL=C sort)
echo "build-packages: wrote ${#made[@]} packages to $folder/packages"
printf '%s\n' "${made[@]}"
