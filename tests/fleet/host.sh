#!/usr/bin/env bash
# The first process of one host of the fleet: started by fleet.sh inside the
# host's network namespace, as the first process of its own mount, PID and
# UTS namespaces. It gives the host a root of its own (root.sh: an overlay
# whose changes live in a tmpfs of this mount namespace, over the fleet's
# Debian root), with its own /proc, /dev, /run and /var, and becomes the
# host's sshd. Every mount here dies with the namespace, so ending this
# process (and with it every process of the host) leaves nothing mounted.
#   host.sh NAME FOLDER LOWER
# FOLDER holds what fleet.sh made for the host (its sshd_config, host key,
# the controller's public key, the socket of its syslog) and the empty
# mount point mnt/; LOWER is the Debian root.
set -euo pipefail
name="$1" folder="$2" lower="$3"
user="$(cat "$folder/user")"

# shellcheck source=tests/fleet/root.sh
source "$(dirname "${BASH_SOURCE[0]}")/root.sh"
fleet_enter_root "$name" "$folder" "$lower"
root="$fleet_root_path"
mkdir -m 0755 "$root/run/sshd"
install -m 0644 "$folder/sshd_config" "$root/etc/ssh/sshd_config"
install -m 0600 "$folder/ssh_host_ed25519_key" "$root/etc/ssh/ssh_host_ed25519_key"
install -m 0644 "$folder/ssh_host_ed25519_key.pub" "$root/etc/ssh/ssh_host_ed25519_key.pub"
# The user's numbers as the host's own /etc/passwd gives them.
IFS=: read -r _ _ uid gid _ home _ < <(chroot "$root" getent passwd "$user")
install -d -m 0700 -o "$uid" -g "$gid" "$root$home/.ssh"
install -m 0600 -o "$uid" -g "$gid" "$folder/authorized_keys" "$root$home/.ssh/authorized_keys"

exec chroot "$root" /usr/sbin/sshd -D -e -f /etc/ssh/sshd_config
