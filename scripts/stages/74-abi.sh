#!/usr/bin/env bash
# The ABI: the library, built as a release with debug information, against
# the committed baseline packaging/abi/libcvclientcfg.abi. Anything but a
# pure addition fails; an addition is reported. Then the check's own test:
# a copy with one data member added to an exported class must be caught.
set -euo pipefail
source_dir="$CVCLIENTCFG_SOURCE_DIR"
build="$CVCLIENTCFG_BUILD_ROOT/abi"
export CVCLIENTCFG_JOBS

rm -rf "$build"

"$source_dir/packaging/abi/build-for-abi.sh" "$source_dir" "$build"
"$source_dir/packaging/abi/check-abi.sh" "$(readlink -f "$build/lib/libcvclientcfg.so")"
"$source_dir/tests/packaging/abi/test-abi-check.sh" "$source_dir" "$CVCLIENTCFG_BUILD_ROOT/abi-check-test"
