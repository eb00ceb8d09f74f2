#!/usr/bin/env bash
# The upstream version is CMake's project(VERSION); the packaging repeats it
# where each format needs it written out: debian/changelog (before the "-"
# of its Debian revision), the RPM spec's Version and the Python package's
# _version.py (its __version__, which the wheel's metadata takes). A version
# bump changes all four (and adds an entry to each changelog); this fails
# with one line when they disagree, so that no package goes out under an
# old version.
#   packaging/check-versions.sh [SOURCE_FOLDER]
set -euo pipefail

source_dir="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cmake_file="$source_dir/CMakeLists.txt"
changelog="$source_dir/debian/changelog"
spec="$source_dir/packaging/rpm/cvclientcfg.spec"
python_version_file="$source_dir/python/src/cvclientcfg/_version.py"

fail() {
    echo "check-versions: $*" >&2
    exit 1
}

cmake_version="$(sed -n '/^project(cvclientcfg/,/)/s/^ *VERSION \([0-9][0-9.]*\).*/\1/p' "$cmake_file")"
# "cvclientcfg (EPOCH:UPSTREAM-REVISION) ..." on the first line.
debian_version="$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")"
debian_upstream="${debian_version#*:}"
debian_upstream="${debian_upstream%-*}"
rpm_version="$(sed -n 's/^Version:[[:space:]]*//p' "$spec")"
python_version="$(sed -n 's/^__version__ = "\([^"]*\)"$/\1/p' "$python_version_file")"
[[ -n "$cmake_version" ]] || fail "no VERSION in the project() call of $cmake_file"
[[ "$debian_version" == *-* ]] || fail "the version '$debian_version' of $changelog has no Debian revision"
[[ "$debian_upstream" == "$cmake_version" && "$rpm_version" == "$cmake_version" && "$python_version" == "$cmake_version" ]] \
    || fail "the versions disagree: CMakeLists.txt $cmake_version, debian/changelog $debian_upstream, cvclientcfg.spec ${rpm_version:-none}, _version.py ${python_version:-none}; a bump changes all four"
echo "$cmake_version"
