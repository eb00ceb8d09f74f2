#!/usr/bin/env bash
# Builds the Debian packages libcvclientcfg1, libcvclientcfg-dev and
# cvclientcfg (with --rpm the same three as RPM packages too) into
# <build folder>/packages/. Release build with Debian's hardening flags,
# installed into /usr; reproducible: SOURCE_DATE_EPOCH is the last commit's
# time unless it is set.
#   packaging/build-packages.sh [--rpm] [BUILD_FOLDER]   (default: build-packages)
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
generators=DEB
if [[ "${1:-}" == --rpm ]]; then
    generators="DEB;RPM"
    shift
fi
build="${1:-$source_dir/build-packages}"
jobs="${CVCLIENTCFG_JOBS:-$(nproc)}"

fail() {
    echo "build-packages: $*" >&2
    exit 1
}

declare -A need=([cmake]=cmake [c++]=g++ [dpkg-shlibdeps]=dpkg-dev [dpkg-gensymbols]=dpkg-dev
    [dpkg-buildflags]=dpkg-dev [file]=file [gzip]=gzip)
[[ "$generators" == *RPM* ]] && need[rpmbuild]=rpm
missing=()
for tool in "${!need[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("${need[$tool]}")
done
[[ -f /usr/include/nlohmann/json.hpp ]] || missing+=(nlohmann-json3-dev)
((${#missing[@]} == 0)) || fail "missing tools; install the Debian packages: $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')"

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    SOURCE_DATE_EPOCH="$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null)" \
        || fail "SOURCE_DATE_EPOCH is not set and $source_dir is not a git checkout"
fi
export SOURCE_DATE_EPOCH

# The flags of a Debian package build; CMake reads no CPPFLAGS, so they join
# the compile flags. Flags in the environment come last and win.
export DEB_BUILD_MAINT_OPTIONS="${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}"
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags ${CFLAGS:-}"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags ${CXXFLAGS:-}"
ldflags="$(dpkg-buildflags --get LDFLAGS) ${LDFLAGS:-}"

# Each step's output goes to a log; a failing step shows its end.
mkdir -p "$build"
log="$build/build-packages.log"
: >"$log"
step() {
    local what="$1"
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        fail "$what failed (the whole output is in $log)"
    fi
}
step configuring cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCVCLIENTCFG_PACKAGING=ON -DCVCLIENTCFG_BUILD_TESTS=OFF -DCVCLIENTCFG_WERROR=OFF \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_STRIP="$source_dir/packaging/strip-like-debhelper.sh"
step building cmake --build "$build" -j "$jobs"
rm -rf "$build/packages"
(cd "$build" && step cpack cpack -G "$generators")
echo "build-packages: made"
find "$build/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.rpm' \) | LC_ALL=C sort
