#!/usr/bin/env bash
# Each guide as a new user follows it, on a clean Debian host: Debian's
# minimal system and nothing else (tests/guides/clean_host.sh; the root is
# made once for the machine), the project's source tree in /root with the
# packages that packaging/build-packages.sh builds where it writes them
# (built once per source tree, never installed on this machine). The
# commands run are the ones the guides mark for a clean host, extracted
# from the guides themselves (tests/guides/extract.py); a command that fails
# fails the stage. Each guide on a host of its own:
#   readme   README.md: the packages installed, then the tool;
#   python   python/README.md: its install, then every Python example;
#   man3     the EXAMPLES of configureClient(3), compiled and linked as its
#            SYNOPSIS says, on a host that installed the packages as the
#            README does (and the C compiler, a C programmer's own);
#   ansible  ansible/README.md on one host (itself): the preview first,
#            before anything is installed, then a run that changes the
#            host, a second that changes nothing, and the preview again,
#            which predicts no change;
#   puppet   puppet/README.md on one node with puppet apply: a run that
#            changes the node (exit 2), then none (0), then Hiera's (0).
# Runs as root.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
source "$CVCLIENTCFG_SOURCE_DIR/tests/fleet/fleet.sh"
source "$CVCLIENTCFG_SOURCE_DIR/tests/guides/clean_host.sh"

source_dir="$CVCLIENTCFG_SOURCE_DIR"
extract="$source_dir/tests/guides/extract.py"
[[ $(id -u) -eq 0 ]] || fail "needs root (mount and PID namespaces, a chroot)"
for program in debootstrap unshare chroot git; do
    command -v "$program" >/dev/null || fail "$program is missing (scripts/install-deps.sh installs it)"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-guides.XXXXXX")"
failed_run="$CVCLIENTCFG_BUILD_ROOT/guides/failed-run"
cleanup() {
    local status=$?
    if ((status != 0)); then
        rm -rf "$failed_run" && mkdir -p "$failed_run"
        cp "$work"/hosts/*.log "$failed_run/" 2>/dev/null || true
        echo "73-guides: the hosts' output is in $failed_run" >&2
    fi
    rm -rf --one-file-system "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "-- the packages and a clean Debian root"
packages="$(fleet_packages "$source_dir" "$CVCLIENTCFG_BUILD_ROOT/fleet")" || fail "the packages could not be built"
root="$(fleet_root "$CVCLIENTCFG_BUILD_ROOT/fleet" clean "" clean_host_make_root)" || fail "the clean Debian root could not be made"
[[ ! -e "$root/usr/bin/python3" ]] || fail "the clean root $root holds python3: it is not Debian's minimal system"

# The source tree as this run has it (its commit and uncommitted changes),
# with the packages where the packaging command writes them.
tree="$(git -C "$source_dir" stash create)"
tree="${tree:-HEAD}"
hosts="$work/hosts"
mkdir -p "$hosts"

# new_host NAME: a fresh host NAME holding the tree and the packages in
# /root/libcvclientcfg; prints its upper layer.
new_host() {
    local upper
    upper="$(clean_host_new "$hosts" "$1")"
    mkdir -p "$upper/root/libcvclientcfg/build-packages/packages"
    git -C "$source_dir" archive "$tree" | tar -x -C "$upper/root/libcvclientcfg"
    cp "$packages"/*.deb "$upper/root/libcvclientcfg/build-packages/packages/"
    echo "$upper"
}

# guide_script NAME GUIDE...: the commands of GUIDE marked for NAME, run
# in the source tree.
guide_script() {
    local name="$1"
    shift
    echo "cd /root/libcvclientcfg"
    (cd "$source_dir" && /usr/bin/python3 "$extract" "$name" "$@") || return 1
}

# run_host NAME [VARIABLE=VALUE...]: runs /root/guide.sh on host NAME; a
# person at the prompts answers yes.
run_host() {
    local name="$1"
    shift
    echo "-- $name: on a clean host"
    clean_host_run "$hosts" "$name" "$root" /root/guide.sh "$@" < <(yes) ||
        { tail -n 40 "$hosts/$name.log" >&2; fail "$name: a command of the guide failed (above)"; }
}

# The README: install the packages, use the tool.
upper="$(new_host readme)"
guide_script readme README.md >"$upper/root/guide.sh" || fail "README.md marks no command for a clean host"
run_host readme
grep -qx FSSTANDARD "$hosts/readme.log" || fail "readme: the tool, installed as the README says, listed no FSSTANDARD"

# The Python guide: install, then every example as written.
upper="$(new_host python)"
guide_script python python/README.md >"$upper/root/guide.sh" || fail "python/README.md marks no command for a clean host"
cp "$source_dir/tests/python/run_guide_examples.py" "$upper/root/"
echo "/usr/bin/python3 /root/run_guide_examples.py /root/libcvclientcfg/python/README.md" >>"$upper/root/guide.sh"
run_host python

# configureClient(3): its example, built as its SYNOPSIS says, against the
# packages installed as the README says.
upper="$(new_host man3)"
/usr/bin/python3 "$source_dir/tests/guides/man_example.py" "$source_dir/docs/man3/configureClient.3" \
    >"$upper/root/example.c" || fail "configureClient(3) holds no example to compile"
link="$(/usr/bin/python3 "$source_dir/tests/guides/man_example.py" --link "$source_dir/docs/man3/configureClient.3")" ||
    fail "configureClient(3)'s SYNOPSIS says no way to link"
{
    guide_script readme README.md
    echo 'echo "clean host: the C programmer'"'"'s own tools"'
    echo 'apt-get install -y -q gcc libc6-dev pkg-config'
    echo "cd /root && cc example.c $link -o example && ./example"
} >"$upper/root/guide.sh" || fail "README.md marks no command for a clean host"
run_host man3

# The Ansible guide on one host, itself. The vault's password and the
# vault's line are what the person would type into the prompt and the
# editor.
upper="$(new_host ansible)"
guide_script ansible ansible/README.md >"$upper/root/guide.sh" || fail "ansible/README.md marks no command for a clean host"
secret="clean-host-$RANDOM$RANDOM"
printf 'vault-of-the-clean-host\n' >"$upper/root/vault-password"
cat >"$upper/usr/local/bin/clean-host-editor" <<EDITOR
#!/bin/sh
# What the person writes into the file the guide opens in an editor.
case "\$1" in
    *.vault-pass) cat /root/vault-password >"\$1" ;;
    *) printf 'vault_cvuser_password: "%s"\n' "$secret" >"\$1" ;;
esac
EDITOR
chmod 0755 "$upper/usr/local/bin/clean-host-editor"
# Then the preview again, as the guide gives it: a converged host.
grep -m1 -- '--check --diff' "$upper/root/guide.sh" >>"$upper/root/guide.sh" ||
    fail "ansible/README.md marks no preview (--check --diff) for a clean host"
run_host ansible EDITOR=clean-host-editor ANSIBLE_VAULT_PASSWORD_FILE=/root/vault-password \
    CLEAN_HOST_VAULT_PASSWORD_FILE=/root/vault-password ANSIBLE_NOCOLOR=1
mapfile -t recaps < <(grep -E '^localhost +: ok=' "$hosts/ansible.log")
((${#recaps[@]} == 4)) || fail "ansible: ${#recaps[@]} playbook runs, not 4 (preview, run, second run, preview)"
changed() { sed -n 's/.* changed=\([0-9]*\) .*/\1/p' <<<"$1"; }
for index in 0 1 2 3; do
    [[ "${recaps[index]}" == *" failed=0 "* ]] || fail "ansible: run $((index + 1)) failed: ${recaps[index]}"
done
(($(changed "${recaps[0]}") > 0)) || fail "ansible: the preview of a fresh host predicts no change"
(($(changed "${recaps[1]}") > 0)) || fail "ansible: the first run changed nothing"
(($(changed "${recaps[2]}") == 0)) || fail "ansible: the second run changed the host: ${recaps[2]}"
(($(changed "${recaps[3]}") == 0)) || fail "ansible: the preview of a converged host predicts a change: ${recaps[3]}"
! grep -qF -e "$secret" "$hosts/ansible.log" || fail "ansible: the guide's runs show the password"

# The Puppet guide on one node, with puppet apply: the password typed into
# the file it makes, a run that changes the node, one that changes nothing,
# and the Hiera run, which changes nothing either.
upper="$(new_host puppet)"
guide_script puppet puppet/README.md >"$upper/root/guide.sh" || fail "puppet/README.md marks no command for a clean host"
secret="clean-host-$RANDOM$RANDOM"
run_host puppet CLEAN_HOST_TYPED="$secret"
runs="$(grep -E '^exit [0-9]+$' "$hosts/puppet.log" | tr '\n' ' ')"
[[ "$runs" == "exit 2 exit 0 exit 0 " ]] ||
    fail "puppet: the guide's runs exit '$runs', not 2 (a change), then 0 and 0 (none)"
! grep -qF -e "$secret" "$hosts/puppet.log" || fail "puppet: the guide's runs show the password"

echo "73-guides: the README, the Python, C, Ansible and Puppet guides work as written on a clean Debian host"
