#!/usr/bin/env bash
# Draws one of the figures of bench/README.md with gnuplot, from its data
# file, as SVG:
#   bench/plot/draw.sh cost|fleet DATA_FILE SVG_FILE
# Fails with one line when gnuplot is missing (Debian: gnuplot-nox) or
# draws nothing.
set -euo pipefail
plots="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() {
    echo "bench/plot/draw.sh: $*" >&2
    exit 1
}
(($# == 3)) || fail "usage: bench/plot/draw.sh cost|fleet DATA_FILE SVG_FILE"
figure="$1" data="$2" svg="$3"
[[ -f "$plots/$figure.gp" ]] || fail "no figure '$figure' (cost or fleet)"
[[ -s "$data" ]] || fail "no figures in $data"
command -v gnuplot >/dev/null || fail "gnuplot is missing: install the Debian package gnuplot-nox"
# gnuplot takes the names as strings of its own language.
quote() { printf "'%s'" "${1//\'/\'\'}"; }
rm -f "$svg"
gnuplot -e "data=$(quote "$data"); output=$(quote "$svg")" "$plots/$figure.gp" 2>"$svg.log" \
    || { cat "$svg.log" >&2; fail "gnuplot could not draw $svg from $data"; }
grep -q '<svg' "$svg" 2>/dev/null || { cat "$svg.log" >&2; fail "gnuplot drew no SVG into $svg"; }
rm -f "$svg.log"
