#!/usr/bin/env bash
# Writes the ABI baseline packaging/abi/libcvclientcfg.abi from a release
# build (g++, Release with -g) of the checked-out source.
# Run only for a deliberate change of the ABI (see README.md beside it).
#   packaging/abi/make-baseline.sh [BUILD_FOLDER]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build="${1:-$source_dir/build-abi}"
"$here/build-for-abi.sh" "$source_dir" "$build"
# shellcheck source=packaging/abi/abidw-options.sh
source "$here/abidw-options.sh"
library="$(readlink -f "$build/lib/libcvclientcfg.so")"
abidw "${CVCLIENTCFG_ABIDW_OPTIONS[@]}" --headers-dir "$source_dir/src/common/include" \
    --out-file "$here/libcvclientcfg.abi" "$library"
echo "make-baseline: wrote $here/libcvclientcfg.abi from $(basename "$library")"
