#!/usr/bin/env bash
# Compares a built libcvclientcfg against the committed ABI baseline.
#   packaging/abi/check-abi.sh LIBRARY [BASELINE]
# Exit 0 when the ABI is unchanged or the change is a pure addition (new
# functions or variables; the additions are printed); exit 1, with abidiff's
# report, on anything else: a symbol removed, a type's layout or a virtual
# table changed, a function's signature changed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
library="${1:?usage: check-abi.sh LIBRARY [BASELINE]}"
baseline="${2:-$here/libcvclientcfg.abi}"
headers="$here/../../src/common/include"

fail() {
    echo "check-abi: $*" >&2
    exit 1
}
if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
    fail "abidw and abidiff are missing: install the Debian package abigail-tools"
fi
[[ -f "$library" ]] || fail "no library at $library"
[[ -f "$baseline" ]] || fail "no baseline at $baseline"

work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-abi.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# shellcheck source=packaging/abi/abidw-options.sh
source "$here/abidw-options.sh"
abidw "${CVCLIENTCFG_ABIDW_OPTIONS[@]}" --headers-dir "$headers" --out-file "$work/current.abi" "$library" \
    || fail "abidw could not read $library (built with -g?)"

# Everything but added symbols: any difference left is not a pure addition.
status=0
abidiff --no-added-syms "$baseline" "$work/current.abi" >"$work/not-additions.txt" || status=$?
if ((status != 0)); then
    cat "$work/not-additions.txt" >&2
    fail "the ABI changed incompatibly against $(basename "$baseline") (abidiff status $status, report above); see packaging/abi/README.md"
fi
status=0
abidiff "$baseline" "$work/current.abi" >"$work/all.txt" || status=$?
case "$status" in
    0) echo "check-abi: the ABI is the baseline's" ;;
    4) echo "check-abi: pure addition to the baseline's ABI:"
       grep -E '^\s*\[A\]|Added|added' "$work/all.txt" | sed 's/^/  /' ;;
    *) cat "$work/all.txt" >&2
       fail "abidiff failed with status $status" ;;
esac
