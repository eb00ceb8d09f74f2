#!/usr/bin/env bash
# The Puppet module with a real server, as production runs it: Debian's
# puppetserver (the JVM, -Xmx512m, two JRuby instances) in the fleet's
# controller namespace, on a Debian root of its own made once for the
# machine (tests/fleet/fleet.sh's recipe, with the package puppetserver),
# the module in its environment's module path; `puppet agent` on hosts of
# the fleet (tests/fleet/: network namespaces on a bridge of their own, with
# no way out; 4 when the run may use 2 cores, 10 on more, $CVCLIENTCFG_PUPPET_HOSTS sets
# another number) over a root with the package puppet. Each host gets its
# catalog over TLS, compiled from its facts, and applies it, each host's
# password in one of three forms (tests/puppet-server/: site.pp, Hiera):
# Deferred, password_file, Sensitive from Hiera.
# On them: the first runs install the project's .deb files (built once per
# source tree, as for 79-fleet) from puppet: URLs with cvclientcfg::install
# and apply (exit 2 everywhere); the second change nothing (exit 0); the
# fact cvclientcfg_uids reaches the server from the second run; --noop
# predicts a new password and writes nothing; the new password changes
# every host once; a host whose Deferred password file is missing fails
# alone; every password is searched for in everything the server and the
# hosts wrote and in every output: each form appears where the guide's
# table (puppet/README.md) says, and nowhere else. Then `puppet generate
# types` and `puppet describe` on the server, the figures of
# bench/README.md's Puppet section (printed, not judged), and last a
# catalog whose declaration holds the password, which the server must
# refuse to compile. Everything the stage started is ended by its PID, and
# every namespace and mount removed, even when it fails. Runs as root.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
source "$CVCLIENTCFG_SOURCE_DIR/tests/fleet/fleet.sh"

source_dir="$CVCLIENTCFG_SOURCE_DIR"
here="$source_dir/tests/puppet-server"
cache="$CVCLIENTCFG_BUILD_ROOT/fleet"
stage="${CVCLIENTCFG_STAGE:-79.5-puppet-server}"

[[ $(id -u) -eq 0 ]] || fail "needs root (network and mount namespaces, a server and agents in them)"
for program in debootstrap ip unshare nsenter jq /usr/bin/time; do
    command -v "$program" >/dev/null || fail "$program is missing (scripts/install-deps.sh installs it)"
done

work="$(fleet_workdir cvclientcfg-puppet-fleet)"
rm -rf "$cache/failed-puppet-run"
server_launcher=""
cleanup() {
    local status=$?
    if ((status != 0)); then
        mkdir -p "$cache/failed-puppet-run"
        cp -R "$work"/runs "$work"/server/server.log "$cache/failed-puppet-run/" 2>/dev/null || true
        # What the server wrote, and its log.
        if [[ -n "${server_pid:-}" ]]; then
            nsenter -t "$server_pid" -m find "$work/server/mnt/upper" -type f -printf '/%P\n' >"$cache/failed-puppet-run/server-files" || true
            nsenter -t "$server_pid" -m cat "$work/server/mnt/upper/var/log/puppetserver/puppetserver.log" \
                >"$cache/failed-puppet-run/puppetserver.log" || true
        fi
        echo "$stage: the agents' and the server's output is in $cache/failed-puppet-run" >&2
    fi
    # The server's launcher (unshare) ignores SIGTERM; its end sends SIGKILL
    # to the server's first process, whose end ends the server's every
    # process; fleet_down ends the rest of the controller's namespace.
    if [[ -n "$server_launcher" ]]; then
        fleet_ending=()
        fleet_end KILL "$server_launcher"
        fleet_await || status=1
    fi
    if ! fleet_down; then
        echo "$stage: the fleet was not removed whole" >&2
        status=1
    fi
    if grep -qF " $work/" /proc/self/mountinfo; then
        echo "$stage: mounts left below $work" >&2
        status=1
    fi
    rm -rf --one-file-system "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "-- packages and roots"
packages="$(fleet_packages "$source_dir" "$cache")" || fail "the packages could not be built"
library_deb=("$packages"/libcvclientcfg1_*.deb)
tool_deb=("$packages"/cvclientcfg_*.deb)
[[ -f "${library_deb[0]}" && -f "${tool_deb[0]}" ]] || fail "$packages holds no libcvclientcfg1 and cvclientcfg packages"
version="$(dpkg-deb -f "${tool_deb[0]}" Version)"
agent_root="$(fleet_root "$cache" puppet-agent openssh-server,sudo,puppet)" || fail "the agents' Debian root could not be made"
server_root="$(fleet_root "$cache" puppet-server puppetserver)" || fail "the server's Debian root could not be made"

if [[ -n "${CVCLIENTCFG_PUPPET_HOSTS:-}" ]]; then
    count="$CVCLIENTCFG_PUPPET_HOSTS"
elif ((${CVCLIENTCFG_JOBS:-$(nproc)} <= 2)); then
    count=4 # ten agents and the JVM are more than 2 cores carry in a stage
else
    count=10
fi
((count >= 3)) || fail "$count hosts: at least 3 (one for each form of the password)"
echo "-- $count hosts"
fleet_up "$work/fleet" "$agent_root" "$count" || fail "the fleet did not come up"

# Each host's form of the password, in turn.
forms=(deferred password_file hiera)
declare -A form_of=()
for index in "${!fleet_names[@]}"; do
    form_of[${fleet_names[$index]}]="${forms[index % 3]}"
done
failing=h01 # a host of the Deferred form, whose password file goes missing
password_path=/etc/cvclientcfg/password

# Three passwords, one per form, and three new ones; a file of them all, and
# one per form.
new_secret() {
    echo "Pup-$1-$(head -c 12 /dev/urandom | base64 | tr '/+' '_-');pass|w=rd"
}
declare -A password=() new_password=()
for form in "${forms[@]}"; do
    password[$form]="$(new_secret "$form")"
    new_password[$form]="$(new_secret "$form-new")"
done
(
    umask 077
    mkdir "$work/secrets"
    for form in "${forms[@]}"; do
        printf '%s\n' "${password[$form]}" "${new_password[$form]}" >"$work/secrets/$form"
    done
    cat "$work/secrets"/* >"$work/secrets.all"
)

# The server's files: its configuration, the environment with the module and
# the site, the package files it serves; Hiera's data below.
echo "-- the server"
server="$work/server"
files="$server/files"
environment=/etc/puppet/code/environments/production
mkdir -p "$server/mnt" "$files"
cp -R "$here/files/." "$files/"
mkdir -p "$files$environment/modules" "$files$environment/data/nodes" "$files/srv/cvclientcfg-packages"
cp -R "$source_dir/puppet" "$files$environment/modules/cvclientcfg"
rm -rf "$files$environment/modules/cvclientcfg/spec"
cp "$here/manifests/refused.pp" "$here/manifests/bare.pp" "$files$environment/manifests/"
cp "${library_deb[0]}" "${tool_deb[0]}" "$files/srv/cvclientcfg-packages/"
for host in "${fleet_names[@]}"; do
    echo "fleet::password_form: ${form_of[$host]}" >"$files$environment/data/nodes/$host.yaml"
done
# common.yaml FILE PASSWORD: the data every node shares, the Hiera form's
# password among them.
common_yaml() {
    cat >"$1" <<YAML
---
lookup_options:
  fleet::password:
    convert_to: Sensitive
fleet::package_files:
  libcvclientcfg1: puppet:///packages/$(basename "${library_deb[0]}")
  cvclientcfg: puppet:///packages/$(basename "${tool_deb[0]}")
fleet::password: '$2'
YAML
}
common_yaml "$files$environment/data/common.yaml" "${password[hiera]}"

start="$EPOCHREALTIME"
server_launcher="$(ip netns exec "$fleet_controller_ns" unshare --mount --uts --pid --fork --kill-child=SIGKILL \
    "$here/server.sh" puppet "$server" "$server_root" 512m </dev/null >"$server/server.log" 2>&1 & echo $!)"
server_pid=""
for ((tries = 0; tries < 100; tries++)); do
    server_pid="$(ps -o pid= --ppid "$server_launcher" | tr -d ' ')"
    [[ -z "$server_pid" ]] || break
    sleep 0.1
done
[[ -n "$server_pid" ]] || fail "the server's first process did not start"
# It writes 1 to its restart file once every service has started.
restart_file="/proc/$server_pid/root/run/puppetserver/restart"
until [[ "$(head -c1 "$restart_file" 2>/dev/null)" == 1 ]]; do
    kill -0 "$server_pid" 2>/dev/null || { tail -n 20 "$server/server.log" >&2; fail "the server ended while starting"; }
    awk -v start="$start" -v now="$EPOCHREALTIME" 'BEGIN { exit !(now - start > 300) }' &&
        { tail -n 20 "$server/server.log" >&2; fail "the server did not serve within 300 s"; }
    sleep 0.2
done
server_start="$(awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.1f", end - start }')"
java_pid="$(pgrep -P "$server_pid" -x java || echo "$server_pid")"
echo "the server serves after $server_start s ($(awk '$1 == "VmRSS:" { printf "%d MB", $2 / 1024 }' "/proc/$java_pid/status") resident)"

# on_server COMMAND...: runs COMMAND in the server's namespaces and root, as
# root, as its administrator would (as another user, puppet reads that
# user's own ~/.puppetlabs, not /etc/puppet).
on_server() {
    nsenter -t "$server_pid" -a -r -w env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"
}
server_path() {
    echo "/proc/$server_pid/root$1"
}

# on_host HOST PATH: PATH inside the host's root; in_host HOST COMMAND...:
# runs COMMAND in the host's namespaces and root, as root.
on_host() {
    echo "/proc/$(fleet_sshd "$1")/root$2"
}
in_host() {
    local host="$1"
    shift
    nsenter -t "$(fleet_sshd "$host")" -a -r -w env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"
}
# set_password HOST PASSWORD: the host's password file, root's alone,
# written without the password on any command line.
set_password() {
    local file
    file="$(on_host "$1" "$password_path")"
    install -d -m 0700 "$(dirname "$file")"
    install -m 0600 /dev/null "$file"
    printf '%s\n' "$2" >"$file"
}
for host in "${fleet_names[@]}"; do
    printf '%s\tpuppet\n' "$fleet_network.1" >>"$(on_host "$host" /etc/hosts)"
    printf '[main]\ncertname = %s\nserver = puppet\n' "$host" >"$(on_host "$host" /etc/puppet/puppet.conf)"
    [[ "${form_of[$host]}" == hiera ]] || set_password "$host" "${password[${form_of[$host]}]}"
done

# agent_on HOST RUN [ARGUMENT...]: `puppet agent --test` on HOST; its
# output, status, wall time and largest resident size go to RUN/HOST.*.
agent_on() {
    local host="$1" run="$2"
    shift 2
    mkdir -p "$work/runs/$run"
    /usr/bin/time -o "$work/runs/$run/$host.time" -f '%e %M %x' \
        nsenter -t "$(fleet_sshd "$host")" -a -r -w env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
        puppet agent --test --color=false "$@" >"$work/runs/$run/$host.out" 2>&1 || true
}
# agents RUN [ARGUMENT...]: agent_on on every host at once.
agents() {
    local host pid
    local -a pids=()
    for host in "${fleet_names[@]}"; do
        agent_on "$host" "$@" &
        pids+=("$!")
    done
    for pid in "${pids[@]}"; do
        wait "$pid"
    done
}
# status RUN HOST: the agent's exit status in RUN.
status() {
    awk '/^Command exited with non-zero status/ { next } { print $3 }' "$work/runs/$1/$2.time"
}
# expect RUN STATUS [HOST OTHER]: every host's agent exited with STATUS in
# RUN, but HOST's with OTHER.
expect() {
    local run="$1" want="$2" odd="${3:-}" other="${4:-}" host wanted got
    for host in "${fleet_names[@]}"; do
        wanted="$want"
        [[ "$host" != "$odd" ]] || wanted="$other"
        got="$(status "$run" "$host")"
        if [[ "$got" != "$wanted" ]]; then
            grep -E '^(Error|Warning)' "$work/runs/$run/$host.out" | head -n 10 >&2 || true
            fail "$run: $host's agent exited with $got, not $wanted"
        fi
    done
}
# wall RUN: the agents' wall times in RUN, the least and the most.
wall() {
    awk '/^Command exited/ { next } { print $1 }' "$work/runs/$1"/*.time | sort -n | sed -n '1p;$p' | uniq | paste -sd/ -
}
applied_file=/var/lib/cvclientcfg/applied.json
applied_sum() {
    sha256sum <"$(on_host "$1" "$applied_file")"
}
applied_sums() {
    local host
    for host in "${fleet_names[@]}"; do applied_sum "$host"; done
}
report_file=/var/cache/puppet/state/last_run_report.yaml
facts_of() {
    server_path "/var/lib/puppetserver/server_data/facts/$1.json"
}

echo "-- first runs"
# Without keep-alive the agent asks for its signed certificate on a new
# connection at once, instead of waiting 30 s on the open one.
agents first --http_keepalive_timeout 0
expect first 2
for host in "${fleet_names[@]}"; do
    installed="$(dpkg-query --admindir="$(on_host "$host" /var/lib/dpkg)" -W -f '${Package} ${Version} ${db:Status-Abbrev}\n' \
        libcvclientcfg1 cvclientcfg 2>&1 | sort || true)"
    [[ "$installed" == "cvclientcfg $version ii "$'\n'"libcvclientcfg1 $version ii " ]] ||
        fail "first run: $host does not have the packages installed at $version: $installed"
    [[ "$(grep -o 'svc-h[0-9]*' "$(on_host "$host" "$applied_file")" | sort -u)" == "svc-$host" ]] ||
        fail "first run: $host's applied file does not name its own account"
    grep -q 'applied the declaration' "$work/runs/first/$host.out" || fail "first run: $host shows no applied declaration"
    [[ -f "$(facts_of "$host")" ]] || fail "first run: the server keeps no facts of $host"
    jq -e '.values | has("os") and (has("cvclientcfg_uids") | not)' "$(facts_of "$host")" >/dev/null ||
        fail "first run: $host had the tool before it was installed"
done
before="$(applied_sums)"
declare -A first_sum=()
for host in "${fleet_names[@]}"; do first_sum[$host]="$(applied_sum "$host")"; done

echo "-- converged runs"
agents converged
expect converged 0
[[ "$(applied_sums)" == "$before" ]] || fail "converged run: an applied file changed"
for host in "${fleet_names[@]}"; do
    jq -e '.values.cvclientcfg_uids == ["FSSTANDARD"]' "$(facts_of "$host")" >/dev/null ||
        fail "converged run: the server has no fact cvclientcfg_uids of $host"
done

echo "-- a new password, predicted, then applied"
for host in "${fleet_names[@]}"; do
    [[ "${form_of[$host]}" == hiera ]] || set_password "$host" "${new_password[${form_of[$host]}]}"
done
common_yaml "$(server_path "$environment/data/common.yaml")" "${new_password[hiera]}"
agents noop --noop
expect noop 0
[[ "$(applied_sums)" == "$before" ]] || fail "noop run: an applied file changed"
for host in "${fleet_names[@]}"; do
    grep -q 'Cvclientcfg_declaration\[backup client\]/declaration: current_value .*(noop)' <(tr -d '\n' <"$work/runs/noop/$host.out") ||
        fail "noop run: $host reports no pending change of its declaration"
    grep -q '^noop_pending: true' "$(on_host "$host" "$report_file")" || fail "noop run: $host's report tells no pending change"
done
agents password
expect password 2
agents password-again
expect password-again 0
after="$(applied_sums)"
for host in "${fleet_names[@]}"; do
    grep -q "a new password" "$work/runs/password/$host.out" || fail "password run: $host did not apply the new password"
    [[ "$(applied_sum "$host")" != "${first_sum[$host]}" ]] || fail "password run: $host's applied file did not change"
done

echo "-- $failing without its password file"
rm "$(on_host "$failing" "$password_path")"
agents missing
expect missing 0 "$failing" 1
grep -q "$password_path" "$work/runs/missing/$failing.out" || fail "missing file: $failing's failure does not name $password_path"
[[ "$(applied_sums)" == "$after" ]] || fail "missing file: an applied file changed"

echo "-- the server's view of the type"
on_server puppet generate types --environment production >"$work/generate.out" 2>&1 ||
    { tail -n 10 "$work/generate.out" >&2; fail "puppet generate types failed on the server"; }
[[ -f "$(server_path "$environment/.resource_types/cvclientcfg_declaration.pp")" ]] ||
    fail "puppet generate types made no cvclientcfg_declaration.pp"
on_server puppet describe cvclientcfg_declaration >"$work/describe.out" 2>&1 ||
    { tail -n 10 "$work/describe.out" >&2; fail "puppet describe cvclientcfg_declaration failed on the server"; }
for word in declaration password password_file applied_file allowed_statuses; do
    grep -q "^- \*\*$word\*\*" "$work/describe.out" || fail "puppet describe shows no attribute $word"
done
# With the generated types the server compiles as before.
agents generated
expect generated 0 "$failing" 1

# Where each form of the password may be (puppet/README.md's table): the
# Deferred and password_file forms in the node's password file alone; the
# Sensitive value from Hiera in the server's Hiera data and in the catalog
# each of its nodes caches. Any other file the server or a host wrote, any
# output of the agents or the server, holding one, fails.
echo "-- where the passwords are"
# found FORM: every place that holds one of the form's passwords, HOST:PATH
# or server:PATH or work:PATH, sorted.
found() {
    local form="$1" host
    {
        nsenter -t "$server_pid" -m grep -rlF -D skip -f "$work/secrets/$form" "$server/mnt/upper" |
            sed "s|^$server/mnt/upper|server:|" || true
        for host in "${fleet_names[@]}"; do
            nsenter -t "$(fleet_sshd "$host")" -m grep -rlF -D skip -f "$work/secrets/$form" "$work/fleet/hosts/$host/mnt/upper" |
                sed "s|^$work/fleet/hosts/$host/mnt/upper|$host:|" || true
        done
        grep -rlF -D skip -f "$work/secrets/$form" --exclude-dir=secrets --exclude=secrets.all "$work" |
            grep -v -e "^$server/files/" -e "^$work/fleet/hosts/[^/]*/mnt/" | sed "s|^$work|work:|" || true
    } | sort
}
for form in "${forms[@]}"; do
    allowed="$(for host in "${fleet_names[@]}"; do
        [[ "${form_of[$host]}" == "$form" ]] || continue
        case "$form" in
            deferred | password_file) [[ "$host" == "$failing" ]] || echo "$host:$password_path" ;;
            hiera) echo "$host:/var/cache/puppet/client_data/catalog/$host.json" ;;
        esac
    done
    [[ "$form" != hiera ]] || echo "server:$environment/data/common.yaml")"
    got="$(found "$form")"
    [[ "$got" == "$(sort <<<"$allowed")" ]] ||
        fail "the $form password is in: $(comm -13 <(sort <<<"$allowed") <(echo "$got") | tr '\n' ' '); missing from: $(comm -23 <(sort <<<"$allowed") <(echo "$got") | tr '\n' ' ')"
done

echo "-- figures (bench/README.md, not judged)"
# The agents' wall times, the least and the most; the module's share of a
# converged run from its report (seconds by resource type) and the time of
# its fact; a bare notify resource's runs beside them, on every host at
# once as the converged runs (each host as a node of its own, bare-HOST,
# signed on its first run); the server's and an agent's largest resident
# size; what the server's and the hosts' roots wrote (their tmpfs).
# report_times HOST: the seconds by resource type and phase of the host's
# last run, as its report gives them.
report_times() {
    awk '/^  time:/ { on = 1; next } on && /^  [a-z]/ { on = 0 } on && /^ *(name|label):/ { next }
        on && /^ *- - / { key = $3 } on && /^ *- [0-9.]+$/ { printf "%s=%.2f ", key, $2 }' "$(on_host "$1" "$report_file")" || true
}
converged_times="$(report_times h02)"
fact_time="$(in_host h02 facter -p -t cvclientcfg_uids 2>&1 | grep -m1 "cvclientcfg_uids'.*took" || true)"
bare_agents() {
    local run="$1" host pid
    local -a pids=()
    shift
    for host in "${fleet_names[@]}"; do
        agent_on "$host" "$run" --certname "bare-$host" "$@" &
        pids+=("$!")
    done
    for pid in "${pids[@]}"; do
        wait "$pid"
    done
}
bare_agents bare --http_keepalive_timeout 0
bare_agents bare-again
expect bare-again 2
used() {
    nsenter -t "$1" -m df -m --output=used "$2" | tail -n 1 | tr -d ' '
}
hosts_used=0
for host in "${fleet_names[@]}"; do
    hosts_used=$((hosts_used + $(used "$(fleet_sshd "$host")" "$work/fleet/hosts/$host/mnt")))
done
echo "server: up in $server_start s, $(awk '$1 == "VmHWM:" { printf "%d MB", $2 / 1024 }' "/proc/$java_pid/status") resident at most, $(used "$server_pid" "$server/mnt") MB written"
echo "agents at once ($count): first run $(wall first) s, converged $(wall converged) s, a bare notify $(wall bare-again) s"
echo "an agent: at most $(awk '/^Command exited/ { next } { print int($2 / 1024) }' "$work/runs"/*/*.time | sort -n | tail -n1) MB resident; the hosts wrote $hosts_used MB"
echo "converged run's report (s): ${converged_times:-none}"
echo "a bare notify's report (s): $(report_times h02)"
echo "the module's fact: ${fact_time:-no time}"

echo "-- a declaration with the password, refused by the server"
agent_on h02 refused --certname "refused-$(date +%s)" --http_keepalive_timeout 0
refused_out="$work/runs/refused/h02.out"
[[ "$(status refused h02)" != 0 ]] || fail "refused: the catalog with the password was applied"
grep -q 'Error 500 on SERVER: .*record 2\b' "$refused_out" ||
    fail "refused: the server compiled the catalog whose declaration holds the password"
leaks="$(grep -rlF -D skip REFUSED_PASSWORD "$work/runs" "$server/server.log" || true)"
leaks+="$(nsenter -t "$server_pid" -m grep -rlF -D skip REFUSED_PASSWORD "$server/mnt/upper" | grep -v '/refused\.pp$' || true)"
for host in "${fleet_names[@]}"; do
    leaks+="$(nsenter -t "$(fleet_sshd "$host")" -m grep -rlF -D skip REFUSED_PASSWORD "$work/fleet/hosts/$host/mnt/upper" || true)"
done
[[ -z "$leaks" ]] || fail "refused: the declaration's password is in: $leaks"

echo "$stage: a server and $count agents: installed and applied once, converged, predicted and applied a new password, failed alone without a password file, kept each password where the guide says"
