# shellcheck shell=bash
# A fleet of hosts on this machine, for the fleet stage and bench/fleet.sh.
# Sourced after scripts/lib/common.sh; needs root.
#
# Each host is a network namespace with one link on a bridge, and its own
# mount, PID and UTS namespaces, whose first process (host.sh) gives it a
# root of its own (an overlay on a Debian root made for the fleet) and
# becomes its sshd. The bridge lives in a network namespace of the fleet's
# own, the controller's, where Ansible runs: the fleet's addresses exist on
# that bridge alone, no namespace has a default route, the controller's does
# not forward, and nothing links the bridge to the machine's network, so
# nothing a host sends leaves the fleet. The controller logs in as
# $fleet_user with a key made for the run, knows each host's key (made for
# the run too) and checks it, and becomes root with sudo.
#
#   fleet_workdir NAME            make a folder for the run
#   fleet_up WORK ROOT COUNT      bring up COUNT hosts; files go below WORK
#   fleet_collection FOLDER       install the collection for the controller
#   fleet_controller COMMAND...   run a command as the controller
#   fleet_down                    end and remove everything fleet_up made

fleet_source="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fleet_user=cvcfleet
fleet_network=10.79.0
# What the root holds besides Debian's minimal system: Python and python3-apt
# for Ansible's modules (apt installs the .deb files), sshd, sudo.
fleet_root_packages=python3,python3-apt,openssh-server,sudo

# fleet_size CORES: how many hosts the machine carries, 10 on 2 cores and 50
# on 15, in proportion between, no fewer than 10 and no more than 50.
fleet_size() {
    local cores="$1" count
    count=$((10 + (cores - 2) * 40 / 13))
    ((count < 10)) && count=10
    ((count > 50)) && count=50
    echo "$count"
}

# fleet_mirror CODENAME: the Debian mirror this machine's apt takes the
# release's main component from.
fleet_mirror() {
    # shellcheck disable=SC2016 # apt's own fields
    apt-get indextargets --format '$(CODENAME) $(COMPONENT) $(IDENTIFIER) $(REPO_URI)' 2>/dev/null |
        awk -v codename="$1" '$1 == codename && $2 == "main" && $3 == "Packages" { print $4; exit }'
}

# The recipe of the root (PACKAGES: those it holds besides minbase); its
# text is part of the cache's key, so changing it makes a new root.
fleet_make_root() {
    local target="$1" codename="$2" mirror="$3" packages="$4" log
    log="$(dirname "$target")/debootstrap.log"
    # Its own mount namespace: what debootstrap mounts in the target goes
    # with it, however it ends.
    unshare --mount --propagation private \
        debootstrap --variant=minbase --include="$packages" "$codename" "$target" "$mirror" \
        >"$log" 2>&1 || { tail -n 20 "$log" >&2; return 1; }
    # Package lists and caches cost each host about 70 MB once apt runs;
    # the hosts install package files only.
    rm -rf "$target"/var/lib/apt/lists/* "$target"/var/cache/apt/*.bin "$target"/var/cache/apt/archives/*.deb
    printf 'Dir::Cache::pkgcache "";\nDir::Cache::srcpkgcache "";\n' >"$target/etc/apt/apt.conf.d/90fleet-no-cache"
    # Each host gets keys of its own.
    rm -f "$target"/etc/ssh/ssh_host_*
    # "*", not the locked "!", which sshd refuses keys for.
    chroot "$target" useradd --create-home --shell /bin/bash --password '*' "$fleet_user"
    # A root without sudo (the Puppet server's) has no one to become root.
    [[ -d "$target/etc/sudoers.d" ]] || return 0
    echo "$fleet_user ALL=(ALL:ALL) NOPASSWD: ALL" >"$target/etc/sudoers.d/$fleet_user"
    chmod 0440 "$target/etc/sudoers.d/$fleet_user"
}

# fleet_root CACHE [NAME PACKAGES [RECIPE]]: the path of a Debian root,
# below CACHE, made once for this machine's release, mirror and recipe: by
# default the fleet's above, holding fleet_root_packages; with NAME, a root
# of that name holding PACKAGES (comma-separated) instead, kept beside the
# others; with RECIPE, made by the function RECIPE TARGET CODENAME MIRROR
# PACKAGES instead of fleet_make_root.
fleet_root() {
    local name="${2:+$2-}" packages="${3:-$fleet_root_packages}" recipe="${4:-fleet_make_root}"
    local cache codename mirror key root lock
    # Absolute: the overlays take it as their lower layer.
    cache="$(mkdir -p "$1" && cd "$1" && pwd)"
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    [[ -n "$codename" ]] || { echo "fleet: /etc/os-release names no release" >&2; return 1; }
    mirror="$(fleet_mirror "$codename")"
    [[ -n "$mirror" ]] || { echo "fleet: apt's sources name no mirror of $codename main" >&2; return 1; }
    key="$(printf '%s\n' "$codename" "$mirror" "$packages" "$fleet_user" "$(declare -f "$recipe")" |
        sha256sum | cut -c1-16)"
    root="$cache/root-$name$codename-$key"
    exec {lock}>"$cache/lock"
    flock -x "$lock"
    if [[ ! -d "$root" ]]; then
        rm -rf "$root.new" "$cache/root-$name$codename"-*
        mkdir "$root.new"
        echo "fleet: making the Debian root ${name:+$name}$codename (from $mirror), once for this machine" >&2
        "$recipe" "$root.new" "$codename" "$mirror" "$packages" || { exec {lock}>&-; return 1; }
        mv "$root.new" "$root"
    fi
    exec {lock}>&-
    echo "$root"
}

# fleet_packages SOURCE CACHE: the folder of the project's .deb files, made
# with packaging/build-packages.sh from SOURCE's tree (its commit and
# uncommitted changes, as the script builds) once for each content of that
# tree: the builds are reproducible, so a tree gives the same packages.
fleet_packages() {
    local source="$1" cache tree folder
    # Absolute: the playbooks take the packages' paths as they are.
    cache="$(mkdir -p "$2" && cd "$2" && pwd)"
    tree="$(git -C "$source" stash create)"
    tree="$(git -C "$source" rev-parse "${tree:-HEAD}^{tree}")"
    folder="$cache/packages-$tree"
    if [[ ! -f "$folder/made" ]]; then
        rm -rf "$cache"/packages-*
        echo "fleet: building the packages with packaging/build-packages.sh" >&2
        (unset CFLAGS CXXFLAGS LDFLAGS CPPFLAGS DEB_BUILD_OPTIONS SOURCE_DATE_EPOCH
            "$source/packaging/build-packages.sh" "$folder") >"$cache/packages.log" 2>&1 ||
            { tail -n 20 "$cache/packages.log" >&2; return 1; }
        touch "$folder/made"
    fi
    echo "$folder/packages"
}

# fleet_collection FOLDER: builds the collection in FOLDER and installs it
# where the controller's Ansible looks for collections.
fleet_collection() {
    local artifact
    rm -rf "$fleet_work/dist" "$fleet_work/collections"
    ansible-galaxy collection build "$1" --output-path "$fleet_work/dist" >/dev/null || return 1
    artifact=("$fleet_work"/dist/*.tar.gz)
    ANSIBLE_CONFIG="$fleet_work/ansible.cfg" ansible-galaxy collection install "${artifact[0]}" \
        -p "$fleet_work/collections" >/dev/null
}

# fleet_controller COMMAND...: runs COMMAND in the controller's namespace,
# with the fleet's Ansible configuration.
fleet_controller() {
    ip netns exec "$fleet_controller_ns" env ANSIBLE_CONFIG="$fleet_work/ansible.cfg" "$@"
}

# fleet_sshd NAME: the machine's PID of the host's sshd, the first process
# of its namespaces; /proc/PID/root is the host's root.
fleet_sshd() {
    echo "${fleet_sshd_pids[$1]}"
}

# fleet_gone PID: whether the shell of the run PID has ended: no process
# PID (/proc/PID may be a thread of another), or one that is no fleet's
# (the PID was reused): neither the fleet's stage nor the Puppet server's.
fleet_gone() {
    [[ "$(awk '$1 == "Tgid:" { print $2 }' "/proc/$1/status" 2>/dev/null)" != "$1" ]] ||
        ! grep -qa -e fleet -e puppet-server "/proc/$1/cmdline" 2>/dev/null
}

# fleet_workdir NAME: makes a folder for a run, $TMPDIR/NAME-PID.XXXXXX, and
# removes those that runs whose shell is gone left (ended by SIGKILL), once
# their fleets are ended.
fleet_workdir() {
    local folder owner
    fleet_sweep || return 1
    for folder in "${TMPDIR:-/tmp}/$1"-[0-9]*.??????; do
        [[ -d "$folder" ]] || continue
        owner="${folder##*/"$1"-}"
        ! fleet_gone "${owner%%.*}" || rm -rf --one-file-system "$folder"
    done
    mktemp -d "${TMPDIR:-/tmp}/$1-$$.XXXXXX"
}

# fleet_sweep: what a run that could not remove its fleet (ended by
# SIGKILL) left: the namespaces of a run whose shell is gone, each process
# in them ended by its PID.
fleet_sweep() {
    local namespace owner
    fleet_ending=()
    for namespace in $(ip netns list | awk '$1 ~ /^cvcfleet-[0-9]+-/ { print $1 }'); do
        owner="${namespace#cvcfleet-}"
        fleet_gone "${owner%%-*}" || continue
        # shellcheck disable=SC2046 # one PID a word
        fleet_end KILL $(ip netns pids "$namespace")
        ip netns del "$namespace" || return 1
    done
    fleet_await
}

fleet_up() {
    fleet_work="$1"
    local root="$2" count="$3" index name folder address uid
    ((count >= 1 && count <= 240)) || { echo "fleet: $count hosts: from 1 to 240" >&2; return 1; }
    fleet_sweep || { echo "fleet: cannot remove what an earlier fleet left" >&2; return 1; }
    fleet_prefix="cvcfleet-$$"
    fleet_controller_ns="$fleet_prefix-controller"
    fleet_names=() fleet_launchers=() fleet_namespaces=()
    declare -gA fleet_sshd_pids=() fleet_addresses=()
    mkdir -p "$fleet_work/cp" "$fleet_work/local-tmp"
    ssh-keygen -q -t ed25519 -N '' -C controller -f "$fleet_work/id_ed25519"
    : >"$fleet_work/known_hosts"
    uid="$(awk -F: -v user="$fleet_user" '$1 == user { print $3 }' "$root/etc/passwd")"
    [[ -n "$uid" ]] || { echo "fleet: $root has no user $fleet_user" >&2; return 1; }

    local -a machine=("netns add $fleet_controller_ns") controller=(
        "link set lo up"
        "link add br0 type bridge"
        "link set br0 addrgenmode none"
        "addr add $fleet_network.1/24 dev br0"
        "link set br0 up")
    for ((index = 1; index <= count; index++)); do
        name="$(printf 'h%02d' "$index")"
        address="$fleet_network.$((index + 10))"
        folder="$fleet_work/hosts/$name"
        fleet_names+=("$name")
        fleet_namespaces+=("$fleet_prefix-$name")
        fleet_addresses[$name]="$address"
        mkdir -p "$folder/mnt"
        echo "$fleet_user" >"$folder/user"
        cp "$fleet_work/id_ed25519.pub" "$folder/authorized_keys"
        ssh-keygen -q -t ed25519 -N '' -C "$name" -f "$folder/ssh_host_ed25519_key"
        echo "$address $(cut -d' ' -f1,2 "$folder/ssh_host_ed25519_key.pub")" >>"$fleet_work/known_hosts"
        cat >"$folder/sshd_config" <<CONFIG
ListenAddress $address:22
HostKey /etc/ssh/ssh_host_ed25519_key
PidFile /run/sshd.pid
AllowUsers $fleet_user
PermitRootLogin no
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
UseDNS no
Subsystem sftp /usr/lib/openssh/sftp-server
CONFIG
        machine+=("netns add $fleet_prefix-$name")
        controller+=("link add $name type veth peer name eth0 netns $fleet_prefix-$name"
            "link set $name addrgenmode none" "link set $name master br0 up")
    done
    printf '%s\n' "${machine[@]}" | ip -batch - || return 1
    ip netns exec "$fleet_controller_ns" sysctl -q -w net.ipv4.ip_forward=0 || return 1
    printf '%s\n' "${controller[@]}" | ip -n "$fleet_controller_ns" -batch - || return 1
    for name in "${fleet_names[@]}"; do
        printf '%s\n' "link set lo up" "link set eth0 addrgenmode none" \
            "addr add ${fleet_addresses[$name]}/24 dev eth0" "link set eth0 up" |
            ip -n "$fleet_prefix-$name" -batch - || return 1
    done

    local ready
    # It ends with this shell, however the shell ends.
    exec {ready}< <(exec setpriv --pdeathsig TERM /usr/bin/python3 "$fleet_source/syslog_sink.py" "${fleet_names[@]/#/$fleet_work/hosts/}" 2>"$fleet_work/syslog_sink.log")
    fleet_sink=$!
    read -r -u "$ready" _ || { exec {ready}<&-; cat "$fleet_work/syslog_sink.log" >&2; return 1; }
    exec {ready}<&-

    # Each launcher is started by a subshell that ends at once, so that it
    # is no job of this shell (which would note each one killed).
    local -a probes=()
    local launcher
    for name in "${fleet_names[@]}"; do
        folder="$fleet_work/hosts/$name"
        launcher="$(ip netns exec "$fleet_prefix-$name" unshare --mount --uts --pid --fork --kill-child=SIGKILL \
            "$fleet_source/host.sh" "$name" "$folder" "$root" </dev/null >"$folder/sshd.log" 2>&1 & echo $!)"
        fleet_launchers+=("$launcher")
        probes+=("$name" "${fleet_addresses[$name]}" "$launcher")
    done
    if ! ip netns exec "$fleet_controller_ns" /usr/bin/python3 "$fleet_source/wait_for_hosts.py" "${probes[@]}"; then
        for name in "${fleet_names[@]}"; do
            [[ ! -s "$fleet_work/hosts/$name/sshd.log" ]] || { echo "-- $name:"; tail -n 5 "$fleet_work/hosts/$name/sshd.log"; } >&2
        done
        return 1
    fi
    for index in "${!fleet_names[@]}"; do
        fleet_sshd_pids[${fleet_names[$index]}]="$(ps -o pid= --ppid "${fleet_launchers[$index]}" | tr -d ' ')"
    done
    fleet_write_ansible_files "$count"
}

fleet_write_ansible_files() {
    local count="$1" name
    {
        echo "fleet:"
        echo "  hosts:"
        for name in "${fleet_names[@]}"; do
            echo "    $name: {ansible_host: ${fleet_addresses[$name]}}"
        done
        echo "  vars:"
        echo "    ansible_user: $fleet_user"
        echo "    ansible_ssh_private_key_file: $fleet_work/id_ed25519"
        echo "    ansible_python_interpreter: /usr/bin/python3"
        echo "    ansible_become_method: ansible.builtin.sudo"
    } >"$fleet_work/inventory.yml"
    # Nothing of the machine's or the user's Ansible and SSH configuration
    # counts: ssh reads no configuration file (-F /dev/null), knows the
    # fleet's host keys alone and refuses any other.
    cat >"$fleet_work/ansible.cfg" <<CONFIG
[defaults]
inventory = $fleet_work/inventory.yml
forks = $count
host_key_checking = True
retry_files_enabled = False
nocolor = True
local_tmp = $fleet_work/local-tmp
log_path = $fleet_work/ansible.log
collections_path = $fleet_work/collections

[ssh_connection]
ssh_args = -F /dev/null -o ControlMaster=auto -o ControlPersist=120s -o BatchMode=yes -o IdentitiesOnly=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=$fleet_work/known_hosts -o GlobalKnownHostsFile=/dev/null -o ConnectTimeout=10
control_path_dir = $fleet_work/cp
CONFIG
}

# fleet_identity PID: the process as PID:START (its start time, which tells
# it from a later process given the same PID); nothing when it is gone.
fleet_identity() {
    local stat
    local -a fields
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    read -r -a fields <<<"${stat##*) }"
    echo "$1:${fields[19]}"
}

# fleet_ended IDENTITY...: whether every one of these processes is gone or
# a zombie (a dead process waiting for its parent: its end is done).
fleet_ended() {
    local identity stat
    local -a fields
    for identity in "$@"; do
        stat="$(cat "/proc/${identity%%:*}/stat" 2>/dev/null)" || continue
        read -r -a fields <<<"${stat##*) }"
        [[ "${fields[19]}" != "${identity#*:}" || "${fields[0]}" == Z || "${fields[0]}" == X ]] || return 1
    done
}

# fleet_end SIGNAL PID...: sends SIGNAL to each process, and adds it to the
# processes whose end fleet_down awaits.
fleet_end() {
    local signal="$1" pid identity
    shift
    for pid in "$@"; do
        identity="$(fleet_identity "$pid")"
        [[ -n "$identity" ]] || continue
        kill "-$signal" "$pid" 2>/dev/null || true
        fleet_ending+=("$identity")
    done
}

# fleet_await: waits, at most 10 s, for the end of the processes fleet_end
# ended; fails, naming them, when some are left.
fleet_await() {
    local tries identity
    for ((tries = 0; tries < 100; tries++)); do
        fleet_ended "${fleet_ending[@]}" && { fleet_ending=(); return 0; }
        sleep 0.1
    done
    for identity in "${fleet_ending[@]}"; do
        fleet_ended "$identity" || echo "fleet: a process is left: $(ps -o pid=,args= -p "${identity%%:*}")" >&2
    done
    fleet_ending=()
    return 1
}

# fleet_down: ends the SSH control masters, every host (ending a host's first
# process ends the namespace's every process), whatever the namespaces still
# hold, each by its PID, removes the namespaces (and with the controller's
# the bridge and the links); fails, saying what, when something is left.
fleet_down() {
    [[ -n "${fleet_prefix:-}" ]] || return 0
    local status=0 socket pid namespace
    fleet_ending=()
    for socket in "$fleet_work"/cp/*; do
        [[ -S "$socket" ]] || continue
        pid="$(ssh -F /dev/null -o ControlPath="$socket" -O check fleet 2>&1 | sed -n 's/.*pid=\([0-9]*\).*/\1/p')"
        [[ -z "$pid" ]] || fleet_ending+=("$(fleet_identity "$pid")")
        ssh -F /dev/null -o ControlPath="$socket" -O exit fleet >/dev/null 2>&1 || true
    done
    # A launcher (unshare) ignores SIGTERM; its end sends SIGKILL to the
    # host's first process, whose end ends every process of the host.
    for pid in "${fleet_sshd_pids[@]}"; do
        fleet_ending+=("$(fleet_identity "$pid")")
    done
    fleet_end KILL "${fleet_launchers[@]}"
    for namespace in "$fleet_controller_ns" "${fleet_namespaces[@]}"; do
        # shellcheck disable=SC2046 # one PID a word
        [[ ! -e "/run/netns/$namespace" ]] || fleet_end KILL $(ip netns pids "$namespace" 2>/dev/null)
    done
    [[ -z "${fleet_sink:-}" ]] || fleet_end TERM "$fleet_sink"
    fleet_await || status=1
    for namespace in "$fleet_controller_ns" "${fleet_namespaces[@]}"; do
        [[ ! -e "/run/netns/$namespace" ]] || ip netns del "$namespace" || status=1
    done
    if ip netns list | grep -q "^$fleet_prefix-"; then
        echo "fleet: namespaces left: $(ip netns list | grep "^$fleet_prefix-" | tr '\n' ' ')" >&2
        status=1
    fi
    if grep -qF " $fleet_work/" /proc/self/mountinfo; then
        echo "fleet: mounts left below $fleet_work" >&2
        status=1
    fi
    fleet_prefix=""
    return "$status"
}
