#!/usr/bin/env bash
# The first process of the Puppet server's namespaces: started by the stage
# inside the fleet's controller namespace, as the first process of its own
# mount, PID and UTS namespaces. It gives the server a root of its own (the
# fleet's root.sh: an overlay, in a tmpfs of this mount namespace, over a
# Debian root that holds the package puppetserver), lays FOLDER/files over
# it (the configuration, the code, the package files it serves), and
# becomes the server's JVM, as Debian's unit starts it, as the user puppet.
# Every mount dies with the namespace, so ending this process leaves
# nothing mounted.
#   server.sh NAME FOLDER LOWER HEAP
# HEAP is the JVM's largest heap (-Xmx512m); the server writes "1" to
# /run/puppetserver/restart once it serves.
set -euo pipefail
name="$1" folder="$2" lower="$3" heap="$4"

# shellcheck source=tests/fleet/root.sh
source "$(dirname "${BASH_SOURCE[0]}")/../fleet/root.sh"
fleet_enter_root "$name" "$folder" "$lower"
root="$fleet_root_path"
cp -R --no-preserve=ownership "$folder/files/." "$root/"
install -d -m 0755 "$root/run/puppetserver"
echo -n 0 >"$root/run/puppetserver/restart"
# The user puppet of the root's own /etc/passwd.
chroot "$root" chown -R puppet:puppet /etc/puppet/code /srv/cvclientcfg-packages /run/puppetserver

# The unit's command (/lib/systemd/system/puppetserver.service), with the
# heap given here instead of /etc/default/puppetserver's 1 GB.
cd "$root"
# shellcheck disable=SC2016 # the inner shell's $1
exec chroot --userspec=puppet:puppet "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/var/lib/puppet \
    /bin/sh -c 'umask 027; cd /; exec /usr/bin/java "-Xms$1" "-Xmx$1" -Djruby.logger.class=com.puppetlabs.jruby_utils.jruby.Slf4jLogger \
    -Djruby.lib=/usr/share/jruby/lib -XX:+CrashOnOutOfMemoryError \
    -XX:ErrorFile=/var/log/puppetserver/puppetserver_err_pid%p.log \
    -jar /usr/share/puppetserver/puppetserver.jar \
    --config /etc/puppet/puppetserver/conf.d \
    --bootstrap-config /etc/puppet/puppetserver/services.d \
    --restart-file /run/puppetserver/restart' server "$heap"
