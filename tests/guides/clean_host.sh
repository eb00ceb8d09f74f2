# shellcheck shell=bash
# Clean Debian hosts on this machine, for following a guide as a new user
# does: Debian's minimal system (debootstrap --variant=minbase) and nothing
# of the project's, with none of the extras the fleet's hosts carry
# (python3, python3-apt, sudo). Sourced after tests/fleet/fleet.sh; needs
# root.
#
#   clean_host_make_root TARGET CODENAME MIRROR   the recipe, for fleet_root
#                                                (which names packages: none)
#   clean_host_new HOSTS NAME                      a fresh host's folder, printed
#   clean_host_run HOSTS NAME ROOT SCRIPT          run SCRIPT as root on host NAME
#
# A host is an overlay on the cached root, so each starts as Debian made it.
# It shares the machine's network (apt reaches Debian's mirror) and has
# mount and PID namespaces of its own: its mounts go with it, and every
# process it started ends with its script. It has no init, so Debian's
# packages start no service in it (policy-rc.d says so, as in any chroot).
# As root, sudo is the command itself: a new user's sudo is not what a
# guide tests.

clean_host_make_root() {
    local target="$1" codename="$2" mirror="$3" log
    log="$(dirname "$target")/debootstrap.log"
    unshare --mount --propagation private debootstrap --variant=minbase "$codename" "$target" "$mirror" \
        >"$log" 2>&1 || { tail -n 20 "$log" >&2; return 1; }
}

# clean_host_new HOSTS NAME: makes the folder of host NAME below HOSTS and
# prints the folder whose files appear in the host's / (the overlay's upper
# layer): put the files the guide starts from there.
clean_host_new() {
    local host="$1/$2"
    mkdir -p "$host/upper/usr/sbin" "$host/upper/usr/local/bin" "$host/upper/etc" "$host/work" "$host/merged"
    printf '#!/bin/sh\nexit 101\n' >"$host/upper/usr/sbin/policy-rc.d"
    printf '#!/bin/sh\n# root: the command itself\nexec "$@"\n' >"$host/upper/usr/local/bin/sudo"
    chmod 0755 "$host/upper/usr/sbin/policy-rc.d" "$host/upper/usr/local/bin/sudo"
    cp /etc/resolv.conf "$host/upper/etc/resolv.conf"
    echo "$host/upper"
}

# clean_host_run HOSTS NAME ROOT SCRIPT [VARIABLE=VALUE...]: runs SCRIPT (a
# path inside the host) with bash as root in host NAME, in /root, with a
# new login's environment and the variables given; the host's output goes
# to HOSTS/NAME.log. Returns the script's status.
clean_host_run() {
    local hosts="$1" name="$2" root="$3" script="$4"
    shift 4
    local host="$hosts/$name"
    # shellcheck disable=SC2016 # the inner shell's variables
    unshare --mount --pid --fork --propagation private bash -c '
        set -e
        root="$1" host="$2" script="$3"
        shift 3
        merged="$host/merged"
        mount -t overlay overlay -o "lowerdir=$root,upperdir=$host/upper,workdir=$host/work" "$merged"
        mount -t proc proc "$merged/proc"
        mount --rbind /dev "$merged/dev"
        cd "$merged/root"
        exec chroot "$merged" /usr/bin/env -i HOME=/root LOGNAME=root USER=root SHELL=/bin/bash TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
            DEBIAN_FRONTEND=noninteractive "$@" bash -c "cd /root && exec bash \"\$0\"" "$script"
    ' clean-host "$root" "$host" "$script" "$@" >"$hosts/$name.log" 2>&1
}
