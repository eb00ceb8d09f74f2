#!/usr/bin/env bash
# The collection on a fleet of its own, over SSH: brings up hosts on this
# machine (tests/fleet/fleet.sh: network namespaces on a bridge of their
# own, with no way out, each with its own sshd and a root of its own over a
# Debian root made once for the machine), 10 on 2 cores and up to 50 on 15
# ($CVCLIENTCFG_FLEET_HOSTS sets another number). The controller logs in
# with a key of the run, checks the hosts' keys and becomes root with sudo.
# On that fleet: the install role installs the project's .deb files (built
# by packaging/build-packages.sh once per source tree, below the build root,
# never installed on this machine); configure changes every host on the
# first run and none on the second, and each host keeps its own applied
# file; a host whose library answers a status that is not allowed (the
# library stand-in, tests/support/library_stand_in.c, preloaded into its
# tool) fails alone, and configures on the next run; a new password changes
# every host once, and no password appears in any process's arguments or
# environment, any host's log or file, or the controller's output and logs.
# Then the benchmark bench/fleet.sh compares, once and briefly, the
# configure module with ansible.builtin.command (figures not judged here).
# Everything the stage made is removed, even when it fails; the machine's
# login records stay as they were. Runs as root.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
source "$CVCLIENTCFG_SOURCE_DIR/tests/fleet/fleet.sh"
source "$CVCLIENTCFG_SOURCE_DIR/bench/fleet/compare.sh"

source_dir="$CVCLIENTCFG_SOURCE_DIR"
playbooks="$source_dir/tests/fleet/playbooks"
cache="$CVCLIENTCFG_BUILD_ROOT/fleet"
failing=h01 # the host whose library answers a status that is not allowed

[[ $(id -u) -eq 0 ]] || fail "needs root (network and mount namespaces, an sshd per host)"
for program in debootstrap ip unshare nsenter ssh ssh-keygen ansible-playbook ansible-galaxy; do
    command -v "$program" >/dev/null || fail "$program is missing (scripts/install-deps.sh installs it)"
done

work="$(fleet_workdir cvclientcfg-fleet)"
rm -rf "$cache/failed-run"
sampler=""
cleanup() {
    local status=$?
    [[ -z "$sampler" ]] || { kill -TERM "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null; } || true
    # What the playbooks printed, for a look after a failure.
    if ((status != 0)); then
        mkdir -p "$cache/failed-run"
        cp "$work"/*.out "$work"/*.record "$cache/failed-run/" 2>/dev/null || true
        echo "79-fleet: the playbooks' output is in $cache/failed-run" >&2
    fi
    if ! fleet_down; then
        echo "79-fleet: the fleet was not removed whole" >&2
        status=1
    fi
    rm -rf --one-file-system "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The machine's login records, to tell at the end that no host wrote there.
login_records() {
    local file
    for file in /var/log/wtmp /var/log/btmp /var/log/lastlog /run/utmp; do
        [[ ! -e "$file" ]] || echo "$file $(stat -c '%s %Y' "$file") $(sha256sum <"$file")"
    done
}
machine_records="$(login_records)"

echo "-- packages and the stand-in"
build_tree release cvclientcfg_library_stand_in
stand_in="$(tree_of release)/lib/libcvclientcfg_library_stand_in.so"
[[ -f "$stand_in" ]] || fail "the release tree holds no $stand_in"
packages="$(fleet_packages "$source_dir" "$cache")" || fail "the packages could not be built"
library_deb=("$packages"/libcvclientcfg1_*.deb)
tool_deb=("$packages"/cvclientcfg_*.deb)
[[ -f "${library_deb[0]}" && -f "${tool_deb[0]}" ]] || fail "$packages holds no libcvclientcfg1 and cvclientcfg packages"
version="$(dpkg-deb -f "${tool_deb[0]}" Version)"

root="$(fleet_root "$cache")" || fail "the hosts' Debian root could not be made"
count="${CVCLIENTCFG_FLEET_HOSTS:-$(fleet_size "$(nproc)")}"
((count >= 2)) || fail "a fleet of $count hosts: at least 2 (one fails alone while the others go on)"
echo "-- $count hosts"
start="$EPOCHREALTIME"
fleet_up "$work/fleet" "$root" "$count" || fail "the fleet did not come up"
bring_up="$(awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.1f", end - start }')"
echo "the fleet came up in $bring_up s"

# No way out: no route to an address outside the fleet's from any of its
# namespaces, the controller's addresses are the fleet's alone, and it
# forwards nothing.
for namespace in "$fleet_controller_ns" "${fleet_namespaces[@]}"; do
    for outside in 192.0.2.1 2001:db8::1; do
        ! ip -n "$namespace" route get "$outside" >/dev/null 2>&1 || fail "$namespace has a route to $outside"
    done
done
[[ "$(ip -n "$fleet_controller_ns" -4 -o addr show | awk '{ print $2, $4 }')" == "lo 127.0.0.1/8"$'\n'"br0 $fleet_network.1/24" ]] ||
    fail "the controller's namespace has addresses besides the fleet's: $(ip -n "$fleet_controller_ns" -4 -o addr show)"
[[ "$(ip netns exec "$fleet_controller_ns" cat /proc/sys/net/ipv4/ip_forward)" == 0 ]] || fail "the controller forwards"

# The controller refuses a host whose key is not the one made for it.
other_key="$work/other_known_hosts"
echo "${fleet_addresses[h01]} $(cut -d' ' -f1,2 "$work/fleet/hosts/h02/ssh_host_ed25519_key.pub")" >"$other_key"
if answer="$(fleet_controller ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$other_key" \
    -o GlobalKnownHostsFile=/dev/null -i "$work/fleet/id_ed25519" "$fleet_user@${fleet_addresses[h01]}" true 2>&1)"; then
    fail "ssh logged in to h01 while it knew another host's key for it"
fi
grep -q 'Host key verification failed' <<<"$answer" || fail "ssh to h01 with another host's key: $answer"

echo "-- the collection"
fleet_collection "$source_dir/ansible" || fail "the collection could not be built and installed"

secrets="$work/secrets.yml"
secret_list="$work/secrets.list"
password="Fleet-$(head -c 12 /dev/urandom | base64 | tr '/+' '_-');pass|w=rd"
new_password="Fleet-$(head -c 12 /dev/urandom | base64 | tr '/+' '_-') new"
(
    umask 077
    printf 'fleet_password: "%s"\nfleet_new_password: "%s"\n' "$password" "$new_password" >"$secrets"
    printf '%s\n' "$password" "$new_password" >"$secret_list"
)
cat >"$work/vars.yml" <<VARS
fleet_packages: ["${library_deb[0]}", "${tool_deb[0]}"]
fleet_secrets: $secrets
VARS

# run_playbook STATUS NAME PLAYBOOK [ARGUMENT...]: runs the playbook, which
# must exit with STATUS (2: some host failed); each task's outcome on each
# host goes to NAME.record.
run_playbook() {
    local expected="$1" name="$2" playbook="$3" status=0 start=$SECONDS
    shift 3
    echo -n "-- playbook: $name"
    fleet_controller env FLEET_RECORD="$work/$name.record" ANSIBLE_CALLBACK_PLUGINS="$source_dir/tests/fleet/callback" \
        ANSIBLE_CALLBACKS_ENABLED=fleet_record ansible-playbook -e "@$work/vars.yml" "$@" "$playbook" \
        >"$work/$name.out" 2>&1 || status=$?
    if ((status != expected)); then
        grep -E -A3 '^(fatal|failed):|ERROR' "$work/$name.out" | head -n 30 >&2 || tail -n 30 "$work/$name.out" >&2
        fail "$name: ansible-playbook exited with $status, not $expected"
    fi
    echo " ($((SECONDS - start)) s)"
}

# expect NAME TASK OUTCOME [HOST OTHER]: the task had OUTCOME (changed, ok,
# failed, skipped) on every host, but HOST's OTHER ("-": the task did not
# run there).
expect() {
    local name="$1" task="$2" outcome="$3" odd="${4:-}" other="${5:-}" host want got
    want="$(for host in "${fleet_names[@]}"; do
        if [[ "$host" != "$odd" ]]; then echo "$host $outcome"; elif [[ "$other" != - ]]; then echo "$host $other"; fi
    done | sort)"
    got="$(jq -r --arg task "$task" 'select(.task == $task) | .hosts | to_entries[] | "\(.key) \(.value)"' \
        "$work/$name.record" | sort)"
    [[ -n "$got" ]] || fail "$name: no task '$task' ran (tasks: $(jq -r .task "$work/$name.record" | sort -u | tr '\n' ','))"
    [[ "$got" == "$want" ]] ||
        fail "$name: '$task' not $outcome on every host${odd:+ (on $odd: $other)}; instead: $(comm -13 <(echo "$want") <(echo "$got") | head -n 4 | tr '\n' ' ')"
}

# on_host NAME PATH: PATH inside the host's root.
on_host() {
    echo "/proc/$(fleet_sshd "$1")/root$2"
}
applied_file=/var/lib/cvclientcfg/applied.json
install_task="corvane.cvclientcfg.install : Install the .deb files"
# applied_names HOST: the account names the host's applied file holds.
applied_names() {
    grep -o 'svc-h[0-9]*' "$(on_host "$1" "$applied_file")" | sort -u | tr '\n' ' '
}

run_playbook 0 first "$playbooks/site.yml"
expect first "$install_task" changed
expect first "Apply the host's declaration" changed
for host in "${fleet_names[@]}"; do
    installed="$(dpkg-query --admindir="$(on_host "$host" /var/lib/dpkg)" -W -f '${Package} ${Version} ${db:Status-Abbrev}\n' \
        libcvclientcfg1 cvclientcfg 2>&1 | sort || true)"
    [[ "$installed" == "cvclientcfg $version ii "$'\n'"libcvclientcfg1 $version ii " ]] ||
        fail "first run: $host does not have the packages installed at $version: $installed"
    [[ "$(applied_names "$host")" == "svc-$host " ]] || fail "first run: $host's applied file holds $(applied_names "$host")"
    [[ "$(stat -c '%u %a' "$(on_host "$host" "$(dirname "$applied_file")")" "$(on_host "$host" "$applied_file")")" == "0 700"$'\n'"0 600" ]] ||
        fail "first run: $host's applied file is not root's alone"
done
applied_sums() {
    local host
    for host in "${fleet_names[@]}"; do sha256sum <"$(on_host "$host" "$applied_file")"; done
}
before="$(applied_sums)"

run_playbook 0 converged "$playbooks/site.yml"
expect converged "$install_task" ok
expect converged "Apply the host's declaration" ok
[[ "$(applied_sums)" == "$before" ]] || fail "converged run: an applied file changed"

# wrap HOST SHELL-LINES: the host's tool becomes the packaged tool run by a
# script of these lines, first on the PATH that sudo gives.
wrap() {
    local wrapper
    wrapper="$(on_host "$1" /usr/local/bin/cvclientcfg)"
    printf '#!/bin/sh\n%s\nexec /usr/bin/cvclientcfg "$@"\n' "$2" >"$wrapper"
    chmod 0755 "$wrapper"
}
unwrap() {
    rm "$(on_host "$1" /usr/local/bin/cvclientcfg)"
}

# The failing host's library: the stand-in, preloaded into the tool.
install -m 0755 "$stand_in" "$(on_host "$failing" /usr/local/lib/cvclientcfg-stand-in.so)"
wrap "$failing" "export LD_PRELOAD=/usr/local/lib/cvclientcfg-stand-in.so STANDIN_RECORD=/var/lib/cvclientcfg-stand-in.record
export STANDIN_STATUS=2 STANDIN_MESSAGE='WARN:CLIENTCFG:CVUSER_PWD_MISSING
'"
more=(-e "fleet_more_records=;CVUSER_DOMAIN=CORP")
run_playbook 2 not-allowed "$playbooks/configure.yml" "${more[@]}"
expect not-allowed "Apply the host's declaration" changed "$failing" failed
expect not-allowed "Report the host's status" ok "$failing" -
grep -q 'CVUSER_DOMAIN=CORP' "$(on_host "$failing" /var/lib/cvclientcfg-stand-in.record)" ||
    fail "not allowed: the declaration never reached $failing's library"
! grep -q CORP "$(on_host "$failing" "$applied_file")" 2>/dev/null ||
    fail "not allowed: $failing's applied file records the declaration that failed"
unwrap "$failing"
run_playbook 0 after-not-allowed "$playbooks/configure.yml" "${more[@]}"
expect after-not-allowed "Apply the host's declaration" ok "$failing" changed
grep -q CORP "$(on_host "$failing" "$applied_file")" || fail "after not allowed: $failing did not record what it applied"

# One host takes its own process list (each process's arguments and
# environment, its tool's among them) at each run of the tool, which the
# sampler of the machine's processes may miss.
observer=h02
# shellcheck disable=SC2016 # the host's shell expands them
wrap "$observer" 'for process in /proc/[0-9]*; do
    tr "\0" " " <"$process/cmdline"; echo; tr "\0" "\n" <"$process/environ"
done >>/var/log/cvclientcfg-processes 2>/dev/null'
sample="$work/process-samples"
exec {ready}< <(exec setpriv --pdeathsig TERM /usr/bin/python3 "$source_dir/tests/fleet/process_sampler.py" "$sample")
sampler=$!
read -r -u "$ready" _ || fail "the process sampler did not start"
exec {ready}<&-
# Verbose enough to show each module's invocation.
run_playbook 0 password "$playbooks/password.yml" -vvv
kill -TERM "$sampler"
wait "$sampler" || fail "the process sampler failed"
sampler=""
expect password "Apply the password" changed
expect password "Apply the same password again" ok
expect password "Apply a new password" changed
unwrap "$observer"
grep -q -e '--json .*configure .*--password-file /dev/fd/' "$(on_host "$observer" /var/log/cvclientcfg-processes)" ||
    fail "password run: $observer's process list shows no run of the tool with a password"
grep -q 'AnsiballZ_configure.py' "$sample" || fail "password run: the sampled process lists hold no run of the module"
# Every file of the controller's but the one that holds the passwords, the
# hosts' sshd and syslog logs among them; then every file each host wrote.
leaks="$(grep -rlF -D skip -f "$secret_list" --exclude=secrets.yml --exclude=secrets.list "$work" || true)"
for host in "${fleet_names[@]}"; do
    grep -q 'password=NOT_LOGGING_PARAMETER' "$work/fleet/hosts/$host/syslog.log" ||
        fail "password run: $host's syslog holds no invocation of the module"
    jq -e '.password | .kdf and .hash' "$(on_host "$host" "$applied_file")" >/dev/null ||
        fail "password run: $host's applied file holds no password hash"
    leaks+="$(nsenter -t "$(fleet_sshd "$host")" -m grep -rlF -D skip -f "$secret_list" "$work/fleet/hosts/$host/mnt/upper" || true)"
done
[[ -z "$leaks" ]] || fail "a password appears in: $leaks"

echo "-- benchmark (once, not judged)"
fleet_compare "$work" 1 || fail "the benchmark did not run through"

for host in "${fleet_names[@]}"; do
    grep -qaF "$fleet_user" "$(on_host "$host" /var/log/wtmp)" || fail "$host's own wtmp holds no login"
done
[[ "$(login_records)" == "$machine_records" ]] || fail "the machine's login records changed"

echo "79-fleet: $count hosts (up in $bring_up s) installed the packages, configured once, failed alone on a status not allowed, hid the password"
