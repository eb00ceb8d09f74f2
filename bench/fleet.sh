#!/usr/bin/env bash
# The collection's configure module beside ansible.builtin.command running
# the tool, on a fleet of hosts on this machine (tests/fleet/fleet.sh), as
# ratios within one run: brings the fleet up, installs the project's
# packages on it with the install role, runs the comparison of
# bench/fleet/compare.sh, prints its figures, and exits 1 when the module
# configuring takes more than 1.1 times the command's wall time or hosts'
# CPU time. Runs as root.
#   bench/fleet.sh [--rounds N] [--hosts N]    (defaults: 7 rounds; 10 hosts
#                                               on 2 cores to 50 on 15)
# The Debian root and the packages are made once, below
# $CVCLIENTCFG_BUILD_ROOT/fleet (default build-test/fleet), as the fleet
# stage makes them. Each run appends its medians to FIGURES/fleet.dat and
# draws every run there against the number of hosts with gnuplot (Debian:
# gnuplot-nox; without it the script fails before the fleet comes up) as
# FIGURES/fleet.svg, the figure of bench/README.md; FIGURES is
# $CVCLIENTCFG_BENCH_FIGURES (default: that fleet folder). Remove
# fleet.dat to start a new series.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CVCLIENTCFG_STAGE=bench/fleet.sh
source "$source_dir/scripts/lib/common.sh"
source "$source_dir/tests/fleet/fleet.sh"
source "$source_dir/bench/fleet/compare.sh"

rounds=7
hosts="$(fleet_size "$(nproc)")"
while (($# > 0)); do
    case "$1" in
        --rounds) rounds="${2:?}"; shift 2 ;;
        --hosts) hosts="${2:?}"; shift 2 ;;
        *) echo "usage: bench/fleet.sh [--rounds N] [--hosts N]" >&2; exit 2 ;;
    esac
done
[[ $(id -u) -eq 0 ]] || fail "needs root (network and mount namespaces, an sshd per host)"
command -v gnuplot >/dev/null || fail "gnuplot is missing: install the Debian package gnuplot-nox (it draws the figures)"
cache="${CVCLIENTCFG_BUILD_ROOT:-$source_dir/build-test}/fleet"
figures="${CVCLIENTCFG_BENCH_FIGURES:-$cache}"
work="$(fleet_workdir cvclientcfg-bench-fleet)"
cleanup() {
    local status=$?
    fleet_down || status=1
    rm -rf --one-file-system "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

packages="$(fleet_packages "$source_dir" "$cache")" || fail "the packages could not be built"
root="$(fleet_root "$cache")" || fail "the hosts' Debian root could not be made"
fleet_up "$work/fleet" "$root" "$hosts" || fail "the fleet did not come up"
fleet_collection "$source_dir/ansible" || fail "the collection could not be built and installed"
library_deb=("$packages"/libcvclientcfg1_*.deb)
tool_deb=("$packages"/cvclientcfg_*.deb)
fleet_controller ansible-playbook -e "{\"fleet_packages\": [\"${library_deb[0]}\", \"${tool_deb[0]}\"]}" \
    "$source_dir/tests/fleet/playbooks/site.yml" >"$work/install.out" 2>&1 ||
    { tail -n 20 "$work/install.out" >&2; fail "the packages could not be installed on the fleet"; }
mkdir -p "$figures"
# A run that misses the target still measured its figures.
status=0
fleet_compare "$work" "$rounds" --judge 1.1 --figures "$figures/fleet.dat" || status=$?
if [[ -s "$figures/fleet.dat" ]]; then
    "$source_dir/bench/plot/draw.sh" fleet "$figures/fleet.dat" "$figures/fleet.svg" || status=1
    echo "bench/fleet.sh: the runs against the number of hosts: $figures/fleet.dat, drawn as $figures/fleet.svg"
fi
exit "$status"
