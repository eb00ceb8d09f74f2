#!/usr/bin/env bash
# Python package: type-checks it, installs it with pip into a fresh virtual
# environment without network (Debian's setuptools as the build backend),
# runs the package tests against the installed package, the built library,
# the stand-in library and the built tool, and runs every example of the
# package's guide (python/README.md) as written.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"

source_dir="$CVCLIENTCFG_SOURCE_DIR"
work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-python.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3  # Debian's: its python3-* packages serve this one

build_tree release cvclientcfg cvclientcfg_tool cvclientcfg_library_stand_in
build="$(tree_of release)"
library="$build/lib/libcvclientcfg.so.1"
tool="$build/bin/cvclientcfg"
stand_in="$build/lib/libcvclientcfg_library_stand_in.so"
[[ -f "$library" && -x "$tool" && -f "$stand_in" ]] || fail "the release tree holds no $library, $tool or $stand_in"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

echo "-- mypy --strict"
"$python" -m mypy --strict --no-incremental --cache-dir /dev/null "$source_dir/python/src/cvclientcfg" \
    >"$work/mypy.log" 2>&1 || { cat "$work/mypy.log" >&2; fail "the package does not pass mypy --strict"; }

echo "-- pip install into a fresh virtual environment, offline"
# System site packages: the build backend is Debian's setuptools and wheel.
"$python" -m venv --system-site-packages "$work/venv"
# A copy, so that the build leaves nothing in the source tree.
cp -r "$source_dir/python" "$work/package-source"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$work/package-source" \
    || fail "pip could not install the package"
installed="$(cd "$work" && "$work/venv/bin/python" -c 'import cvclientcfg, os; print(os.path.dirname(cvclientcfg.__file__))')"
[[ "$installed" == "$work/venv/"* ]] || fail "cvclientcfg is imported from $installed, not from the virtual environment"
[[ -f "$installed/py.typed" ]] || fail "the installed package has no py.typed"
summary="$("$work/venv/bin/python" -m pip show cvclientcfg)"
grep -qx "Version: $version" <<<"$summary" || fail "pip does not show the project's version $version"

echo "-- package tests against the installed package"
(cd "$work" && env -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 \
    "$work/venv/bin/python" "$source_dir/tests/python/test_package.py" "$library" "$stand_in" "$tool" "$version") \
    >"$work/tests.log" 2>&1 || { cat "$work/tests.log" >&2; fail "the package tests failed"; }

echo "-- the examples of python/README.md, as written"
(cd "$work" && env -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 LC_ALL=C.UTF-8 \
    CVCLIENTCFG_LIBRARY="$library" CVCLIENTCFG_TOOL="$tool" \
    "$work/venv/bin/python" "$source_dir/tests/python/run_guide_examples.py" "$source_dir/python/README.md") \
    || fail "an example of python/README.md does not run as written"

echo "76-python: the package installs offline, passes its tests and its guide's examples run"
