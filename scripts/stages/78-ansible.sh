#!/usr/bin/env bash
# Ansible collection: builds the tool and the collection, installs the built
# collection artifact into a temporary collections path, checks that
# ansible-doc shows its modules, and runs playbooks against three local hosts
# with three forks: a normal run (compared with the tool's own answer), a
# check-mode run (nothing may reach configure), a run whose status is not
# allowed (and one refused by --strict), and a run with a password (which may appear in no output, log,
# argument list or process list).
#
# Each host runs the tool through a wrapper of this stage that records its
# arguments and the process list, and preloads a recorder of every declaration
# that reaches the library's configureClient (ansible/tests/configure_recorder.cpp),
# which may also replace the library's answer (RECORDER_STATUS, RECORDER_MESSAGE).
set -euo pipefail

source_dir="$CVCLIENTCFG_SOURCE_DIR"
source "$source_dir/scripts/lib/common.sh"
build="$CVCLIENTCFG_BUILD_ROOT/ansible-build"
playbooks="$source_dir/ansible/tests/playbooks"
work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-ansible.XXXXXX")"
sampler=""
cleanup() {
    [[ -z "$sampler" ]] || kill "$sampler" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
hosts=(client-a client-b client-c)

for program in ansible-playbook ansible-galaxy ansible-doc ansible-inventory; do
    command -v "$program" >/dev/null || fail "$program is missing (Debian package ansible-core)"
done

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCVCLIENTCFG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$CVCLIENTCFG_JOBS" --target cvclientcfg_tool >/dev/null
tool="$build/bin/cvclientcfg"
[[ -x "$tool" ]] || fail "no tool at $tool"
recorder="$work/configure_recorder.so"
c++ -std=c++17 -shared -fPIC -Wall -Wextra -Wpedantic -Werror -o "$recorder" \
    "$source_dir/ansible/tests/configure_recorder.cpp" -ldl

# The modules and the Python package must put records together alike.
cmp -s "$source_dir/python/src/cvclientcfg/_declaration.py" "$source_dir/ansible/plugins/module_utils/declaration.py" \
    || fail "ansible/plugins/module_utils/declaration.py differs from the Python package's _declaration.py"

echo "-- build and install the collection"
ansible-galaxy collection build "$source_dir/ansible" --output-path "$work/dist" >/dev/null
artifact=("$work"/dist/corvane-cvclientcfg-*.tar.gz)
[[ -f "${artifact[0]}" ]] || fail "ansible-galaxy built no artifact"
# No ansible.cfg of the working folder or of the user may change the runs.
cd "$work"
export ANSIBLE_CONFIG="$work/ansible.cfg"
: >"$ANSIBLE_CONFIG"
export ANSIBLE_COLLECTIONS_PATH="$work/collections"
ansible-galaxy collection install "${artifact[0]}" -p "$work/collections" >/dev/null
export ANSIBLE_LOG_PATH="$work/ansible.log" ANSIBLE_LOCAL_TEMP="$work/local-tmp"
export ANSIBLE_REMOTE_TMP="$work/remote-tmp" ANSIBLE_NOCOLOR=1 ANSIBLE_FORKS=3
export ANSIBLE_RETRY_FILES_ENABLED=0
for module in configure uids_info; do
    doc="$(ansible-doc "corvane.cvclientcfg.$module" 2>&1)" || fail "ansible-doc $module: $doc"
    for section in OPTIONS EXAMPLES "RETURN VALUES"; do
        grep -q "^$section" <<<"$doc" || fail "ansible-doc $module shows no $section"
    done
done

for host in "${hosts[@]}"; do
    mkdir -p "$work/hosts/$host"
    cat >"$work/hosts/$host/cvclientcfg" <<WRAPPER
#!/bin/sh
printf '%s\n' "\$*" >>"$work/hosts/$host/calls"
ps -eo args >>"$work/process-list"
LD_PRELOAD="$recorder" RECORDER_FILE="$work/hosts/$host/record" exec "$tool" "\$@"
WRAPPER
    chmod +x "$work/hosts/$host/cvclientcfg"
done
# Samples the process list all along, beside the wrappers' snapshots.
(while :; do ps -eo args >>"$work/process-list"; sleep 0.05; done) &
sampler=$!

run_playbook() {
    local name="$1"
    shift
    echo "-- playbook: $name"
    if ! ansible-playbook -v -i "$playbooks/inventory.yml" -e "fleet_work=$work" "$@" \
        >"$work/$name.out" 2>&1; then
        tail -40 "$work/$name.out" >&2
        fail "the $name run failed"
    fi
    for host in "${hosts[@]}"; do
        grep -Eq "^$host +: ok=[1-9].* failed=0 " "$work/$name.out" || fail "$name: no successful recap for $host"
    done
}

# Clears what the wrappers and the stand-in recorded in the previous run.
forget_calls() {
    rm -f "$work"/hosts/*/calls "$work"/hosts/*/record
}

run_playbook normal "$playbooks/configure.yml"
ansible-inventory -i "$playbooks/inventory.yml" -e "fleet_work=$work" --list >"$work/inventory.json"
/usr/bin/python3 "$source_dir/ansible/tests/compare_results.py" "$tool" "$work" \
    || fail "normal run: a module's result differs from the tool's"
for host in "${hosts[@]}"; do
    grep -q '^--json configure ' "$work/hosts/$host/calls" || fail "normal run: $host never ran configure"
    [[ "$(wc -l <"$work/hosts/$host/record")" == 1 ]] || fail "normal run: $host did not reach configureClient once"
done
grep -q 'unknown_key' "$work/normal.out" || fail "normal run: client-b's unknown key was not warned about"
forget_calls

run_playbook check-mode --check "$playbooks/check.yml"
for host in "${hosts[@]}"; do
    [[ ! -e "$work/hosts/$host/record" ]] || fail "check mode: $host's declaration reached configureClient"
    grep -q '^--json check ' "$work/hosts/$host/calls" || fail "check mode: $host never ran check"
    ! grep -q 'configure' "$work/hosts/$host/calls" || fail "check mode: $host ran configure"
done
forget_calls

RECORDER_MESSAGE=$'WARN:CLIENTCFG:CVUSER_PWD_MISSING\n' RECORDER_STATUS=2 \
    run_playbook not-allowed "$playbooks/not-allowed.yml"
for host in "${hosts[@]}"; do
    # Two runs, and a third on client-a, whose declaration --strict lets through.
    failures=2 calls=2
    [[ "$host" != client-a ]] || failures=1 calls=3
    grep -Eq "^$host +: .* ignored=$failures " "$work/not-allowed.out" || fail "not allowed: $host did not fail $failures time(s)"
    [[ "$(wc -l <"$work/hosts/$host/record")" == "$calls" ]] || fail "not allowed: $host did not reach configureClient $calls times"
done
forget_calls

secret="Fleet-$RANDOM$RANDOM;pass|w=rd"
printf 'fleet_password: "%s"\n' "$secret" >"$work/secret.yml"
chmod 600 "$work/secret.yml"
# Verbose enough to show each module's invocation, where a password written
# into a declaration would stand.
run_playbook password -vvv -e "@$work/secret.yml" "$playbooks/password.yml"
for host in "${hosts[@]}"; do
    grep -qF "CVUSER_PWD=$secret" "$work/hosts/$host/record" || fail "password run: the password did not reach $host's library"
done
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
sampler=""
# Everything but the vars file that holds it and the recorder's records of
# what reached the library.
leaks="$(grep -rlF --exclude=secret.yml --exclude=record -e "$secret" "$work" || true)"
[[ -z "$leaks" ]] || fail "the password appears in: $leaks"
grep -q -e '--json configure .*--password-stdin' "$work/process-list" || fail "the process list was never taken while the tool ran with a password"

echo "78-ansible: the collection configures, checks and refuses on every host, and hides the password"
