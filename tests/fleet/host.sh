#!/usr/bin/env bash
# The first process of one host of the fleet: started by fleet.sh inside the
# host's network namespace, as the first process of its own mount, PID and
# UTS namespaces. It gives the host a root of its own (an overlay whose
# changes live in a tmpfs of this mount namespace, over the fleet's Debian
# root), with its own /proc, /dev, /run and /var, and becomes the host's
# sshd. Every mount here dies with the namespace, so ending this process
# (and with it every process of the host) leaves nothing mounted.
#   host.sh NAME FOLDER LOWER
# FOLDER holds what fleet.sh made for the host (its sshd_config, host key,
# the controller's public key, the socket of its syslog) and the empty
# mount point mnt/; LOWER is the Debian root.
set -euo pipefail
name="$1" folder="$2" lower="$3"
user="$(cat "$folder/user")"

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
# A devpts of the host's own: its terminals are not the machine's.
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount -t tmpfs -o mode=1777,size=16m shm "$root/dev/shm"
# What the host sends to syslog (sudo, Ansible's modules) reaches a file of
# the fleet's folder, beside the host's sshd log.
touch "$root/dev/log"
mount --bind "$folder/syslog.socket" "$root/dev/log"
mount -t tmpfs -o mode=0755,size=16m run "$root/run"
mkdir -m 0755 "$root/run/sshd" "$root/run/lock"

hostname "$name"
echo "$name" >"$root/etc/hostname"
printf '127.0.1.1\t%s\n' "$name" >>"$root/etc/hosts"
install -m 0644 "$folder/sshd_config" "$root/etc/ssh/sshd_config"
install -m 0600 "$folder/ssh_host_ed25519_key" "$root/etc/ssh/ssh_host_ed25519_key"
install -m 0644 "$folder/ssh_host_ed25519_key.pub" "$root/etc/ssh/ssh_host_ed25519_key.pub"
# The user's numbers as the host's own /etc/passwd gives them.
IFS=: read -r _ _ uid gid _ home _ < <(chroot "$root" getent passwd "$user")
install -d -m 0700 -o "$uid" -g "$gid" "$root$home/.ssh"
install -m 0600 -o "$uid" -g "$gid" "$folder/authorized_keys" "$root$home/.ssh/authorized_keys"

exec chroot "$root" /usr/sbin/sshd -D -e -f /etc/ssh/sshd_config
