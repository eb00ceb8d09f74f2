#!/usr/bin/env bash
# Python package: type-checks it, installs it with pip into a fresh virtual
# environment without network (Debian's setuptools as the build backend),
# and runs the package tests against the installed package, the built
# library, the counting stand-in library and the built tool.
set -euo pipefail

source_dir="$CVCLIENTCFG_SOURCE_DIR"
source "$source_dir/scripts/lib/common.sh"
build="$CVCLIENTCFG_BUILD_ROOT/python-build"
work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-python.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3  # Debian's: its python3-* packages serve this one

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCVCLIENTCFG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$CVCLIENTCFG_JOBS" --target cvclientcfg cvclientcfg_tool >/dev/null
library="$build/lib/libcvclientcfg.so.1"
tool="$build/bin/cvclientcfg"
[[ -f "$library" && -x "$tool" ]] || fail "the build holds no $library or $tool"
stand_in="$work/counting_library.so"
cc -shared -fPIC -Wall -Wextra -Werror -o "$stand_in" "$source_dir/tests/python/counting_library.c"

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

echo "-- package tests against the installed package"
(cd "$work" && env -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 \
    "$work/venv/bin/python" "$source_dir/tests/python/test_package.py" "$library" "$stand_in" "$tool") \
    >"$work/tests.log" 2>&1 || { cat "$work/tests.log" >&2; fail "the package tests failed"; }

echo "76-python: the package installs offline and passes its tests"
