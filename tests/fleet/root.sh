# shellcheck shell=bash
# A root of its own for the first process of a fleet's namespaces (a host's
# host.sh, the Puppet server's server.sh): sourced by it, run as the first
# process of its own mount, PID and UTS namespaces.
#
#   fleet_enter_root NAME FOLDER LOWER
#
# mounts a tmpfs on FOLDER/mnt, and in it an overlay whose lower layer is
# the Debian root LOWER (never the machine's /), with its own /proc, /dev
# (and devpts), /run and hostname NAME; FOLDER/syslog.socket, when there is
# one, becomes its /dev/log. The root's path is left in fleet_root_path.
# Every mount dies with the mount namespace, so ending the namespace's first
# process (and with it each of its processes) leaves nothing mounted.
fleet_enter_root() {
    local name="$1" folder="$2" lower="$3" mnt root node device major minor
    mount --make-rprivate /
    mnt="$folder/mnt"
    mount -t tmpfs -o mode=0755,size=1g "fleet-$name" "$mnt"
    mkdir "$mnt/upper" "$mnt/work" "$mnt/root"
    root="$mnt/root"
    mount -t overlay overlay -o "lowerdir=$lower,upperdir=$mnt/upper,workdir=$mnt/work" "$root"

    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount -t tmpfs -o mode=0755,size=1m dev "$root/dev"
    for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
        read -r device major minor <<<"$node"
        mknod -m 0666 "$root/dev/$device" c "$major" "$minor"
    done
    mkdir "$root/dev/pts" "$root/dev/shm"
    # A devpts of the root's own: its terminals are not the machine's.
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    ln -s /proc/self/fd "$root/dev/fd"
    ln -s /proc/self/fd/0 "$root/dev/stdin"
    ln -s /proc/self/fd/1 "$root/dev/stdout"
    ln -s /proc/self/fd/2 "$root/dev/stderr"
    mount -t tmpfs -o mode=1777,size=16m shm "$root/dev/shm"
    # What the host sends to syslog (sudo, Ansible's modules) reaches a file
    # of the fleet's folder, beside the host's sshd log.
    if [[ -S "$folder/syslog.socket" ]]; then
        touch "$root/dev/log"
        mount --bind "$folder/syslog.socket" "$root/dev/log"
    fi
    mount -t tmpfs -o mode=0755,size=16m run "$root/run"
    mkdir -m 0755 "$root/run/lock"

    hostname "$name"
    echo "$name" >"$root/etc/hostname"
    printf '127.0.1.1\t%s\n' "$name" >>"$root/etc/hosts"
    # shellcheck disable=SC2034 # the caller's
    fleet_root_path="$root"
}
