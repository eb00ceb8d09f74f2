#!/usr/bin/env bash
# Ansible collection: runs Ansible's own checks on it (ansible-test sanity,
# offline, with no ignore file; ansible-lint's production profile over the
# collection and the playbooks of its guide), builds and installs the
# collection artifact into a temporary collections path, checks that
# ansible-doc shows its modules, runs the collection's tests of its modules
# (ansible/tests/units), runs the guide's commands as written (installing
# the collection; its playbook in check mode, packages as
# packaging/build-packages.sh names them), and runs playbooks against three local hosts
# with three forks: a first run (compared with the tool's own answer), a
# converged run (nothing configured, nothing changed), a check-mode run with
# --diff (predicts the real run, configures and writes nothing), a run whose
# status is not allowed (and one refused by --strict), refused inputs, runs
# with a password (which may appear in no output, log, state file, argument
# list or process list), runs at -vvv with password-like keys written into
# the declaration (whose values may appear nowhere), and the install role in
# check mode.
#
# Each host runs the tool through a wrapper of this stage that records its
# arguments and the process list, and preloads the library stand-in
# (tests/support/library_stand_in.c), which records every declaration that
# reaches configureClient and answers as STANDIN_STATUS and STANDIN_MESSAGE say.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/recorded_tool.sh"

source_dir="$CVCLIENTCFG_SOURCE_DIR"
playbooks="$source_dir/ansible/tests/playbooks"
inventory="$source_dir/ansible/tests/inventory/fleet.yml"
work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-ansible.XXXXXX")"
sampler=""
cleanup() {
    [[ -z "$sampler" ]] || kill "$sampler" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
hosts=(client-a client-b client-c)

# ansible-test sanity tests that install their requirements into a virtual
# environment of their own from the package index, which this run has not;
# ansible/README.md names them too.
needs_index=(ansible-doc import pep8 pylint runtime-metadata validate-modules yamllint)

for program in ansible-playbook ansible-galaxy ansible-doc ansible-inventory ansible-test; do
    command -v "$program" >/dev/null || fail "$program is missing (Debian package ansible-core)"
done
command -v ansible-lint >/dev/null || fail "ansible-lint is missing (Debian package ansible-lint)"

build_tree release cvclientcfg cvclientcfg_tool cvclientcfg_library_stand_in
build="$(tree_of release)"
tool="$build/bin/cvclientcfg"
stand_in="$build/lib/libcvclientcfg_library_stand_in.so"
library="$build/lib/libcvclientcfg.so.1"
[[ -x "$tool" && -f "$stand_in" && -f "$library" ]] || fail "the release tree holds no $tool, $stand_in or $library"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
grep -qx "version: $version" "$source_dir/ansible/galaxy.yml" ||
    fail "ansible/galaxy.yml does not give the project's version $version"

# Ansible's checks want the collection at ansible_collections/NAMESPACE/NAME.
tree="$work/tree/ansible_collections/corvane/cvclientcfg"
mkdir -p "$(dirname "$tree")"
cp -r "$source_dir/ansible" "$tree"
# galaxy.yml names no repository: the project has no public address, and an
# invented one would mislead. ansible-lint's schema requires the key, so the
# copy it checks names the source tree it was made from.
grep -q '^repository:' "$tree/galaxy.yml" || echo "repository: file://$source_dir" >>"$tree/galaxy.yml"
compgen -G "$tree/tests/sanity/ignore-*.txt" >/dev/null && fail "the collection has a sanity ignore file"

echo "-- ansible-test sanity --local (all but: ${needs_index[*]})"
listed="$(cd "$tree" && ansible-test sanity --list-tests 2>/dev/null)"
skips=()
for test in "${needs_index[@]}"; do
    grep -qx "$test" <<<"$listed" || fail "ansible-test has no sanity test $test: update needs_index"
    skips+=(--skip-test "$test")
done
(cd "$tree" && ansible-test sanity --local --python "$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')" \
    "${skips[@]}") >"$work/sanity.log" 2>&1 || { grep -v 'Using locale' "$work/sanity.log" >&2; fail "ansible-test sanity failed"; }

echo "-- ansible-lint --profile production (the collection, its modules' examples, its guide's playbooks)"
# The guide's YAML examples and the modules' examples as files, beside the
# collection's own.
guide="$tree/docs/guide"
mkdir -p "$guide"
/usr/bin/python3 - "$source_dir/ansible/README.md" "$guide" <<'EXTRACT' || fail "ansible/README.md holds no playbook"
import os, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
blocks = re.findall(r"^```yaml\n(.*?)^```\n", text, re.DOTALL | re.MULTILINE)
playbooks = 0
for number, block in enumerate(blocks, 1):
    # The inventory goes where ansible-lint looks for inventories.
    kind = "playbook" if block.lstrip().startswith("- ") else "inventory"
    playbooks += kind == "playbook"
    folder = sys.argv[2] + ("/inventory" if kind == "inventory" else "")
    os.makedirs(folder, exist_ok=True)
    with open("%s/example-%d.yml" % (folder, number), "w", encoding="utf-8") as out:
        out.write("---\n" + block)
# Each module's EXAMPLES, tasks, as the tasks of a play of their own.
import ast, glob, textwrap
for module in sorted(glob.glob(os.path.dirname(sys.argv[1]) + "/plugins/modules/*.py")):
    tree = ast.parse(open(module, encoding="utf-8").read())
    for node in tree.body:
        if isinstance(node, ast.Assign) and [target.id for target in node.targets] == ["EXAMPLES"]:
            name = os.path.basename(module)[:-3]
            with open("%s/module-%s.yml" % (sys.argv[2], name), "w", encoding="utf-8") as out:
                out.write("---\n- name: Examples of %s\n  hosts: all\n  tasks:\n" % name
                          + textwrap.indent(node.value.value.strip("\n") + "\n", "    "))
sys.exit(0 if playbooks else 1)
EXTRACT
(cd "$tree" && ANSIBLE_COLLECTIONS_PATH="$work/tree" ansible-lint --offline --profile production --nocolor) \
    >"$work/lint.log" 2>&1 || { cat "$work/lint.log" >&2; fail "ansible-lint found problems"; }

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
ansible-doc -t role corvane.cvclientcfg.install >/dev/null 2>&1 || fail "ansible-doc shows no role install"

echo "-- the collection's tests of its modules"
# The runner runs every test and lists each that failed; a failing one does
# not stop the stage, which fails at its end.
if ! (cd "$work" && PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$source_dir/ansible/tests/units/run.py" \
    "$work/collections" "$tool" "$stand_in" "$library") >"$work/units.log" 2>&1; then
    grep -v -E '^(failed|skipped): ' "$work/units.log" >&2
    grep '^failed: ' "$work/units.log" >&2 || true
    failed "the collection's tests failed: $(grep -c '^failed: ' "$work/units.log") test(s), listed above"
fi
grep '^skipped: ' "$work/units.log" || true

# A package file of no consequence: only its name and version are read.
mkdir -p "$work/probe/package/DEBIAN"
printf 'Package: cvclientcfg-role-probe\nVersion: 1.0\nArchitecture: all\nMaintainer: probe <probe@example.invalid>\nDescription: probe\n' \
    >"$work/probe/package/DEBIAN/control"
dpkg-deb --build "$work/probe/package" "$work/probe/cvclientcfg-role-probe.deb" >/dev/null
echo "-- playbook: role (check mode)"
ansible-playbook -v -i "$inventory" -e "fleet_work=$work" -e "install_folder=$work/role-cache" --check "$playbooks/role.yml" >"$work/role.out" 2>&1 ||
    { tail -40 "$work/role.out" >&2; fail "the role run failed"; }
grep -A1 'Install the .deb files' "$work/role.out" | grep '^changed: \[client-a\]' >/dev/null ||
    fail "role: the package file would not be installed"

# The guide's commands as written. Its collection commands, in a folder that
# holds the collection as ansible/, installing where this run says.
echo "-- the guide's commands: installing the collection"
mkdir -p "$work/guide-run" "$work/guide-home"
ln -s "$source_dir/ansible" "$work/guide-run/ansible"
/usr/bin/python3 - "$source_dir/ansible/README.md" >"$work/guide-run/install.sh" <<'EXTRACT' || fail "ansible/README.md shows no collection build"
import re, sys
blocks = re.findall(r"^```sh\n(.*?)^```\n", open(sys.argv[1], encoding="utf-8").read(), re.DOTALL | re.MULTILINE)
wanted = [block for block in blocks if "ansible-galaxy collection build" in block]
sys.stdout.write("set -e\n" + wanted[0]) if wanted else sys.exit(1)
EXTRACT
(cd "$work/guide-run" && HOME="$work/guide-home" ANSIBLE_COLLECTIONS_PATH="$work/guide-collections" \
    bash install.sh) >"$work/guide-install.log" 2>&1 || { cat "$work/guide-install.log" >&2; fail "the guide's collection commands failed"; }
[[ -d "$work/guide-collections/ansible_collections/corvane/cvclientcfg" ]] ||
    fail "the guide's commands installed no collection where ANSIBLE_COLLECTIONS_PATH says"

# Every run of the configure module passes --utf-8.
"$tool" --help 2>/dev/null | grep -q -e '--utf-8' || fail "the built tool $tool lacks --utf-8, which the collection passes"

for host in "${hosts[@]}"; do
    mkdir -p "$work/hosts/$host"
    write_recorded_tool "$work/hosts/$host/cvclientcfg" "$work/hosts/$host/calls" "$work/hosts/$host/record" \
        "$work/process-list" "$stand_in" "$tool"
done
# Samples the process list all along, beside the wrappers' snapshots.
start_process_sampler "$work/process-list"

secret="Fleet-$RANDOM$RANDOM;pass|w=rd"
printf 'fleet_password: "%s"\n' "$secret" >"$work/secret.yml"
chmod 600 "$work/secret.yml"

run_playbook() {
    local name="$1"
    shift
    echo "-- playbook: $name"
    if ! ansible-playbook -v -i "$inventory" -e "fleet_work=$work" "$@" >"$work/$name.out" 2>&1; then
        tail -40 "$work/$name.out" >&2
        fail "the $name run failed"
    fi
    for host in "${hosts[@]}"; do
        grep -Eq "^$host +: ok=[1-9].* failed=0 " "$work/$name.out" || fail "$name: no successful recap for $host"
    done
}

# configure_calls HOST: how often the host's tool ran configure.
configure_calls() {
    grep -c '^--json --utf-8 configure ' "$work/hosts/$1/calls" || true
}

# Clears what the wrappers and the stand-in recorded in the previous run.
forget_calls() {
    rm -f "$work"/hosts/*/calls "$work"/hosts/*/record
}

# What the hosts applied, to tell that a run wrote nothing.
state_sums() {
    sha256sum "$work"/hosts/*/state/applied.json
}

run_playbook first "$playbooks/configure.yml"
ansible-inventory -i "$inventory" -e "fleet_work=$work" --list >"$work/inventory.json"
/usr/bin/python3 "$source_dir/ansible/tests/compare_results.py" "$tool" "$work" \
    || fail "first run: a module's result differs from the tool's"
for host in "${hosts[@]}"; do
    [[ "$(configure_calls "$host")" == 1 && -s "$work/hosts/$host/record" ]] ||
        fail "first run: $host did not reach configureClient once"
    state="$work/hosts/$host/state"
    [[ "$(stat -c %a "$state") $(stat -c %a "$state/applied.json")" == "700 600" ]] ||
        fail "first run: $host's applied_file is not its owner's only"
done
grep -q 'unknown_key' "$work/first.out" || fail "first run: client-b's unknown key was not warned about"
forget_calls

before="$(state_sums)"
run_playbook converged "$playbooks/converged.yml"
for host in "${hosts[@]}"; do
    grep -Eq "^$host +: .* changed=0 " "$work/converged.out" || fail "converged run: $host reported a change"
    [[ "$(configure_calls "$host")" == 0 && ! -e "$work/hosts/$host/record" ]] || fail "converged run: $host configured again"
done
forget_calls

run_playbook check-mode --check --diff -e "@$work/secret.yml" "$playbooks/check.yml"
[[ "$(state_sums)" == "$before" ]] || fail "check mode: an applied_file changed"
for host in "${hosts[@]}"; do
    [[ ! -e "$work/hosts/$host/record" ]] || fail "check mode: $host's declaration reached configureClient"
    grep -q '^--json --utf-8 check ' "$work/hosts/$host/calls" || fail "check mode: $host never ran check"
    ! grep -q 'configure' "$work/hosts/$host/calls" || fail "check mode: $host ran configure"
done
forget_calls

STANDIN_MESSAGE=$'WARN:CLIENTCFG:CVUSER_PWD_MISSING\n' STANDIN_STATUS=2 \
    run_playbook not-allowed "$playbooks/not-allowed.yml"
for host in "${hosts[@]}"; do
    # The discovery, two runs, and a third on client-a, whose declaration --strict lets through.
    failures=3 calls=2
    [[ "$host" != client-a ]] || failures=2 calls=3
    grep -Eq "^$host +: .* ignored=$failures " "$work/not-allowed.out" || fail "not allowed: $host did not fail $failures time(s)"
    [[ "$(configure_calls "$host")" == "$calls" ]] || fail "not allowed: $host did not reach configureClient $calls times"
done
forget_calls

run_playbook refused "$playbooks/refused.yml"
for host in "${hosts[@]}"; do
    [[ ! -e "$work/hosts/$host/calls" ]] || fail "refused: $host's tool ran"
done
forget_calls

# Verbose enough to show each module's invocation, where a password written
# into a declaration would stand.
run_playbook password -vvv -e "@$work/secret.yml" "$playbooks/password.yml"
for host in "${hosts[@]}"; do
    grep -qF "CVUSER_PWD=$secret" "$work/hosts/$host/record" || fail "password run: the password did not reach $host's library"
    [[ "$(configure_calls "$host")" == 4 ]] || fail "password run: $host did not configure exactly for each new input"
done
forget_calls

# Password-like keys with an invisible character in front or in lower case,
# written into the declaration; verbose enough to show each invocation.
hidden="Invisible-$RANDOM$RANDOM-value"
printf 'fleet_hidden_value: "%s"\n' "$hidden" >"$work/hidden.yml"
chmod 600 "$work/hidden.yml"
run_playbook hidden-keys -vvv -e "@$work/hidden.yml" "$playbooks/hidden-keys.yml"
! grep -qF -e "$hidden" "$work/hidden-keys.out" || fail "hidden keys: the value appears in the -vvv output"
stop_process_sampler
# Everything but the vars files that hold them and the stand-in's records of
# what reached the library; the applied_files among them.
leaks="$(grep -rlF --exclude=secret.yml --exclude=hidden.yml --exclude=record -e "$secret" -e "$hidden" "$work" || true)"
[[ -z "$leaks" ]] || fail "a password appears in: $leaks"
grep -q -e '--json .*configure .*--password-file /dev/fd/' "$work/process-list" ||
    fail "the process list was never taken while the tool ran with a password"

# Its playbook, in check mode on client-a as the one client, beside package
# files named as packaging/build-packages.sh names them (with decoys the
# guide's patterns must leave out): the role would install the library's
# and the tool's, in that order; the tool is the client-a wrapper on PATH.
# The package files are kept in the run's folder, not in this machine's.
echo "-- the guide's commands: its playbook in check mode"
play="$work/guide-play"
mkdir -p "$play/build-packages/packages" "$play/bin"
/usr/bin/python3 - "$source_dir/ansible/README.md" >"$play/clients.yml" <<'EXTRACT' || fail "ansible/README.md shows no clients.yml"
import re, sys
blocks = re.findall(r"^```yaml\n(.*?)^```\n", open(sys.argv[1], encoding="utf-8").read(), re.DOTALL | re.MULTILINE)
wanted = [block for block in blocks if "- name: Configure the backup clients" in block]
sys.stdout.write(wanted[0]) if wanted else sys.exit(1)
EXTRACT
printf 'vault_cvuser_password: "%s"\n' "$secret" >"$play/vault.yml"
cat >"$play/inventory.yml" <<INVENTORY
clients:
  hosts:
    client-a:
      client_declaration: ";FILESYSTEM=STANDARD;CVUSER_NAME=operator"
      ansible_connection: local
      ansible_python_interpreter: /usr/bin/python3
INVENTORY
ln -s "$work/hosts/client-a/cvclientcfg" "$play/bin/cvclientcfg"
package_version="$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")"
package_version="${package_version#*:}"
architecture="$(dpkg --print-architecture)"
for package in libcvclientcfg1 cvclientcfg libcvclientcfg-dev cvclientcfg-dbgsym; do
    mkdir -p "$work/probe/$package/DEBIAN"
    printf 'Package: cvclientcfg-guide-probe-%s\nVersion: 1.0\nArchitecture: all\nMaintainer: probe <probe@example.invalid>\nDescription: probe\n' \
        "$package" >"$work/probe/$package/DEBIAN/control"
    suffix=deb
    [[ "$package" != *-dbgsym ]] || suffix=ddeb
    dpkg-deb --build "$work/probe/$package" "$play/build-packages/packages/${package}_${package_version}_$architecture.$suffix" >/dev/null
done
forget_calls
(cd "$play" && PATH="$play/bin:$PATH" ansible-playbook -v -i inventory.yml clients.yml --check --diff -e "install_folder=$play/cache") >"$work/guide.out" 2>&1 ||
    { tail -40 "$work/guide.out" >&2; fail "the guide's playbook failed in check mode"; }
grep -Eq '^client-a +: ok=[1-9].* failed=0 ' "$work/guide.out" || fail "the guide's playbook: no successful recap"
installed="$(sed -n '/Install the .deb files/,/^$/p' "$work/guide.out" | grep -o '(item=[^)]*)' | sed 's/.*\///; s/)$//' | tr '\n' ' ')"
[[ "$installed" == "libcvclientcfg1_${package_version}_$architecture.deb cvclientcfg_${package_version}_$architecture.deb " ]] ||
    fail "the guide's playbook would install '$installed', not the library's package and then the tool's"
grep -q '^--json --utf-8 check ' "$work/hosts/client-a/calls" && ! grep -q 'configure' "$work/hosts/client-a/calls" ||
    fail "the guide's playbook did not check the declaration, or configured in check mode"
! grep -rqF -e "$secret" "$work/guide.out" || fail "the guide's playbook shows the password"

end_of_checks
echo "78-ansible: sanity and lint pass; the collection configures once, predicts, refuses on every host, and hides the password"
