#!/usr/bin/env bash
# Puppet module: puppet-lint --fail-on-warnings over its manifests and the
# Puppet examples of its guide, puppet parser validate, metadata-json-lint,
# REFERENCE.md against what puppet strings makes of the module today, and the
# module's rspec-puppet tests (rake spec) against the built tool and the
# library stand-in. Then real `puppet apply` runs on this machine, with a
# vardir, confdir and every other Puppet folder of the stage's own: a first
# run and a converged one (--detailed-exitcodes 2, then 0, with only the
# tool's check run), --noop with a new declaration (the applied file
# byte-identical, nothing configured, noop_pending in the last run report),
# a new declaration, a new password (from password_file, then the same one
# through Sensitive(Deferred(...)): no change, no warning), a status not
# allowed (the resource fails with its name and the library's message, the
# record goes, the next run configures again), a missing tool, a --debug
# run, the install class with a package file in noop mode, a catalog whose
# declaration holds the password (it does not compile), and a run killed
# while the tool configures (the next one waits for the tool's lock, then
# configures again). The password
# is searched for in every output, the vardir's state and reports, the
# applied file and the process list, which is sampled all along. Last, the
# record shared with the Ansible collection, both ways: the collection's
# configure module after Puppet with the same declaration and password
# configures nothing, and Puppet after the collection neither.
#
# Each run's tool is a wrapper of this stage that records its arguments and
# the process list, and preloads the library stand-in
# (tests/support/library_stand_in.c), which records every declaration that
# reaches configureClient and answers as STANDIN_STATUS and STANDIN_MESSAGE say.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/recorded_tool.sh"

source_dir="$CVCLIENTCFG_SOURCE_DIR"
work="$(mktemp -d "${TMPDIR:-/tmp}/cvclientcfg-puppet.XXXXXX")"
sampler=""
cleanup() {
    [[ -z "$sampler" ]] || kill "$sampler" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for program in puppet puppet-lint metadata-json-lint rake rspec; do
    command -v "$program" >/dev/null || fail "$program is missing (Debian packages puppet, puppet-lint, metadata-json-lint, ruby-rspec-puppet, ruby-puppetlabs-spec-helper)"
done
puppet help strings >/dev/null 2>&1 || fail "puppet strings is missing (Debian package puppet-strings)"
command -v ansible-playbook >/dev/null || fail "ansible-playbook is missing (Debian package ansible-core)"

build_tree release cvclientcfg_tool cvclientcfg_library_stand_in
build="$(tree_of release)"
tool="$build/bin/cvclientcfg"
stand_in="$build/lib/libcvclientcfg_library_stand_in.so"
[[ -x "$tool" && -f "$stand_in" ]] || fail "the release tree holds no $tool or $stand_in"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[[ "$(jq -r .version "$source_dir/puppet/metadata.json")" == "$version" ]] ||
    fail "puppet/metadata.json does not give the project's version $version"

# Puppet finds a module by its folder's name.
module="$work/modules/cvclientcfg"
mkdir -p "$work/modules"
cp -r "$source_dir/puppet" "$module"

echo "-- puppet-lint, puppet parser validate, metadata-json-lint"
(cd "$module" && puppet-lint --fail-on-warnings manifests functions) || fail "puppet-lint found problems in the manifests"
puppet parser validate "$module"/manifests/*.pp "$module"/functions/*.pp || fail "a manifest does not parse"
for file in "$module"/lib/puppet/type/*.rb "$module"/lib/puppet/provider/*/*.rb "$module"/lib/puppet_x/*/*.rb "$module"/lib/facter/*.rb; do
    ruby -wc "$file" >/dev/null || fail "$file does not parse"
done
metadata-json-lint --strict-dependencies --strict-puppet-version "$module/metadata.json" || fail "metadata-json-lint found problems"
# The guide's Puppet examples, each a file of its own; its roles and
# profiles are not in a module's layout.
mkdir -p "$work/guide"
awk -v folder="$work/guide" '/^```puppet$/ { inside = 1; count++; next } /^```$/ { inside = 0 }
    inside { print > (folder "/example-" count ".pp") }' "$module/README.md"
compgen -G "$work/guide/example-*.pp" >/dev/null || fail "puppet/README.md holds no Puppet example"
puppet parser validate "$work"/guide/*.pp || fail "an example of puppet/README.md does not parse"
puppet-lint --fail-on-warnings --no-autoloader_layout-check "$work"/guide/*.pp || fail "puppet-lint found problems in puppet/README.md's examples"

echo "-- REFERENCE.md is what puppet strings makes"
cp -r "$source_dir/puppet" "$work/strings"
(cd "$work/strings" && puppet strings generate --format markdown --out REFERENCE.md) >"$work/strings.log" 2>&1 ||
    { cat "$work/strings.log" >&2; fail "puppet strings failed"; }
diff -u "$module/REFERENCE.md" "$work/strings/REFERENCE.md" >&2 ||
    fail "puppet/REFERENCE.md is not what puppet strings makes: run puppet strings generate --format markdown in puppet/"

echo "-- rake spec (the type, the provider against the tool and the stand-in, the class, the fact)"
# rspec runs every example; a failing one does not stop the stage, which
# names each and fails at its end.
if (cd "$module" && CVCLIENTCFG_TOOL="$tool" CVCLIENTCFG_STAND_IN="$stand_in" rake spec) >"$work/spec.log" 2>&1; then
    grep -E '^[0-9]+ examples, 0 failures' "$work/spec.log" || failed "rake spec reported no examples"
elif grep -q '^rspec \./' "$work/spec.log"; then
    sed -n '/^Failures:/,/^Finished in /p' "$work/spec.log" | head -n 120 >&2
    grep -E '^[0-9]+ examples?, [0-9]+ failures?' "$work/spec.log" >&2 || true
    grep '^rspec \./' "$work/spec.log" >&2
    failed "the module's tests failed: $(grep -c '^rspec \./' "$work/spec.log") example(s), listed above"
else
    grep -v '^\s*#' "$work/spec.log" | tail -60 >&2
    failed "the module's tests did not run"
fi

# Every Puppet folder of the stage's own, nothing of the machine's.
own_folders=(--vardir "$work/var" --confdir "$work/conf" --codedir "$work/code" --logdir "$work/log"
    --rundir "$work/run" --publicdir "$work/public")
puppet_folders=("${own_folders[@]}" --modulepath "$work/modules")

# The type as Puppet loads it on its own, outside a catalog: puppet describe,
# puppet resource (which lists nothing), and puppet generate types on an
# environment that holds the module (as a server with environment isolation
# runs it).
echo "-- puppet describe, puppet resource, puppet generate types"
mkdir -p "$work/environments/stage"
ln -s "$work/modules" "$work/environments/stage/modules"
puppet describe cvclientcfg_declaration "${puppet_folders[@]}" >"$work/describe.log" 2>&1 &&
    grep -q '^cvclientcfg_declaration$' "$work/describe.log" ||
    { tail -20 "$work/describe.log" >&2; fail "puppet describe cvclientcfg_declaration failed"; }
puppet resource cvclientcfg_declaration "${puppet_folders[@]}" >"$work/resource.log" 2>&1 ||
    { tail -20 "$work/resource.log" >&2; fail "puppet resource cvclientcfg_declaration failed"; }
puppet generate types "${own_folders[@]}" --environmentpath "$work/environments" --environment stage \
    >"$work/generate.log" 2>&1 && [[ -s "$work/environments/stage/.resource_types/cvclientcfg_declaration.pp" ]] ||
    { tail -20 "$work/generate.log" >&2; fail "puppet generate types failed on the module"; }

# The module gives the tool every input as UTF-8 with --utf-8.
"$tool" --help | grep -q -e '--utf-8' || fail "the built tool $tool has no --utf-8, which the module passes"

state="$work/state/applied.json"
mkdir -p "$work/bin" "$work/out" "$work/manifests"
write_recorded_tool "$work/bin/cvclientcfg" "$work/calls" "$work/record" "$work/process-list" "$stand_in" "$tool"
start_process_sampler "$work/process-list"

# Passwords, each in a file of its own as an operator keeps it (echo's line
# end included, which is not part of the password).
secrets=()
for number in 1 2 3; do
    secret="Puppet-$number-$RANDOM$RANDOM;pass|w=rd"
    secrets+=("$secret")
    echo "$secret" >"$work/secret-$number"
    chmod 600 "$work/secret-$number"
done

# manifest NAME DECLARATION ATTRIBUTE...: a manifest of one resource, whose
# tool is the wrapper unless an attribute names another.
manifest() {
    local name="$1" declaration="$2"
    shift 2
    {
        echo "cvclientcfg_declaration { 'client':"
        echo "  declaration  => $declaration,"
        echo "  applied_file => '$state',"
        [[ "$*" == *"executable =>"* ]] || echo "  executable   => '$work/bin/cvclientcfg',"
        printf '  %s,\n' "$@"
        echo "}"
    } >"$work/manifests/$name.pp"
}

# papply NAME EXIT_STATUS MANIFEST [OPTION...]: puppet apply, which must exit
# as told; its output is kept without the Facter errors about /proc/1/environ
# that this sandbox gives every run.
papply() {
    local name="$1" expected="$2" manifest="$3" status=0
    shift 3
    echo "-- puppet apply: $name"
    puppet apply "${puppet_folders[@]}" --detailed-exitcodes --color=false "$@" "$work/manifests/$manifest.pp" \
        >"$work/out/$name.raw" 2>&1 || status=$?
    grep -v -E '^Error: Facter: .*Permission denied .*/proc/1/environ' "$work/out/$name.raw" >"$work/out/$name.out" || true
    rm -f "$work/out/$name.raw"
    if [[ "$status" != "$expected" ]]; then
        tail -40 "$work/out/$name.out" >&2
        fail "$name: puppet apply exited $status, not $expected"
    fi
}

configure_calls() {
    grep -c '^--json --utf-8 configure ' "$work/calls" 2>/dev/null || true
}

# password_reached PASSWORD: the last declaration that reached the library
# ends with the password record, exactly (a line end kept would show).
password_reached() {
    [[ "$(cat "$work/record" 2>/dev/null; echo .)" == *"CVUSER_PWD=$1." ]]
}

# Clears what the wrapper and the stand-in recorded in the previous run.
forget_calls() {
    rm -f "$work/calls" "$work/record"
}

first_declaration="{ 'FILESYSTEM' => 'STANDARD', 'CVUSER_DOMAIN' => 'CORP', 'CVUSER_NAME' => 'operator' }"
second_declaration="';FILESYSTEM=STANDARD;CVUSER_DOMAIN=CORP;CVUSER_NAME=backup'"
from_file() {
    echo "password => Deferred('file', ['$work/secret-$1'])"
}

manifest first "$first_declaration" "$(from_file 1)"
papply first 2 first
[[ "$(configure_calls)" == 1 ]] || fail "first run: the tool did not configure once"
password_reached "${secrets[0]}" || fail "first run: the password did not reach the library as the file's line"
[[ "$(stat -c %a "$work/state") $(stat -c %a "$state")" == "700 600" ]] || fail "first run: the applied file is not its owner's only"
{ grep -q 'before:' "$work/out/first.out" && grep -q 'record 3: CVUSER_NAME=operator' "$work/out/first.out"; } ||
    fail "first run: the change does not show the effective declaration"
forget_calls

papply converged 0 first
[[ "$(cut -d' ' -f1-3 "$work/calls" | sort -u)" == "--json --utf-8 check" ]] || fail "converged run: the tool ran more than its check"
# What the resource costs a run that changes nothing, as the report tells it.
seconds="$(awk '/^  Cvclientcfg_declaration\[client\]:/ { inside = 1 } inside && /^    evaluation_time:/ { print $2; exit }' \
    "$work/var/state/last_run_report.yaml")"
[[ -n "$seconds" ]] || fail "converged run: the report holds no evaluation time of the resource"
echo "converged run: the resource took $seconds s"

before="$(sha256sum "$state")"
manifest second "$second_declaration" "$(from_file 1)"
papply noop 0 second --noop
[[ "$(sha256sum "$state")" == "$before" && "$(configure_calls)" == 0 && ! -e "$work/record" ]] ||
    fail "noop: something was configured or written"
grep -qx 'noop_pending: true' "$work/var/state/last_run_report.yaml" || fail "noop: the run report shows no pending change"
{ grep -q 'CVUSER_NAME=backup' "$work/out/noop.out" && grep -q '(noop)$' "$work/out/noop.out"; } ||
    fail "noop: the pending change is not shown"
forget_calls

papply new-declaration 2 second
[[ "$(configure_calls)" == 1 ]] || fail "new declaration: the tool did not configure once"
forget_calls

manifest new-password "$second_declaration" "password_file => '$work/secret-2'"
papply new-password 2 new-password
grep -q 'a new password' "$work/out/new-password.out" || fail "new password: the change does not say so"
password_reached "${secrets[1]}" || fail "new password: the password file did not reach the library"
forget_calls
# Sensitive around Deferred, as a guide would write it: the type marks the
# password itself, so Puppet has no parameter to warn about.
manifest same-password "$second_declaration" "password => Sensitive(Deferred('file', ['$work/secret-2']))"
papply same-password 0 same-password
! grep -q 'Unable to mark' "$work/out/same-password.out" || fail "same password: Puppet warns about the sensitive password"
forget_calls

manifest not-allowed "{ 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'other' }" "$(from_file 2)"
STANDIN_STATUS=2 STANDIN_MESSAGE=$'WARN:CLIENTCFG:CVUSER_PWD_MISSING\n' papply not-allowed 4 not-allowed
grep -q 'gave status 2 (account_incomplete), which is not allowed: WARN:CLIENTCFG:CVUSER_PWD_MISSING' "$work/out/not-allowed.out" ||
    fail "not allowed: the failure does not name the status and the library's message"
[[ ! -e "$state" ]] || fail "not allowed: the configure was recorded as applied"
forget_calls
papply after-not-allowed 2 not-allowed
[[ "$(configure_calls)" == 1 ]] || fail "after a status not allowed: the next run did not configure"
forget_calls

manifest missing-tool "$second_declaration" "$(from_file 2)" "executable => '$work/bin/nothing'"
papply missing-tool 4 missing-tool
grep -q 'install the package cvclientcfg (the class cvclientcfg::install does)' "$work/out/missing-tool.out" ||
    fail "missing tool: the failure does not name the package and the class"

manifest debug "$first_declaration" "$(from_file 3)"
papply debug 2 debug --debug
password_reached "${secrets[2]}" || fail "debug: the password did not reach the library"
grep -q '^Debug: ' "$work/out/debug.out" || fail "debug: the run printed no debug lines"
forget_calls

# The install class in noop mode, with a package file of no consequence:
# only its name and version are read.
mkdir -p "$work/probe/package/DEBIAN"
printf 'Package: cvclientcfg-class-probe\nVersion: 1.0\nArchitecture: all\nMaintainer: probe <probe@example.invalid>\nDescription: probe\n' \
    >"$work/probe/package/DEBIAN/control"
dpkg-deb --build "$work/probe/package" "$work/probe/cvclientcfg-class-probe.deb" >/dev/null
echo "class { 'cvclientcfg::install': package_files => { 'cvclientcfg-class-probe' => '$work/probe/cvclientcfg-class-probe.deb' } }" \
    >"$work/manifests/install.pp"
papply install-class 0 install --noop
grep -q "Package\[cvclientcfg-class-probe\]/ensure: current_value 'purged', should be 'present' (noop)" "$work/out/install-class.out" ||
    fail "install class: the package file would not be installed"
! dpkg -s cvclientcfg-class-probe >/dev/null 2>&1 || fail "install class: noop installed the package"

# The password in the declaration, in a spelling typed wrongly, through the
# defined type: the catalog does not compile, naming the record by its
# position, and the value shows nowhere.
declared="declared-in-the-catalog-$RANDOM$RANDOM"
cat >"$work/manifests/password-in-declaration.pp" <<PP
cvclientcfg::declaration { 'client':
  declaration  => { 'FILESYSTEM' => 'STANDARD', "\u200bcvuser_pwd" => '$declared' },
  applied_file => '$state',
  executable   => '$work/bin/cvclientcfg',
}
PP
forget_calls
papply password-in-declaration 1 password-in-declaration --noop
grep -q 'cvclientcfg::declaration\[client\]: record 2 of the declaration holds a password' "$work/out/password-in-declaration.out" ||
    fail "password in the declaration: the catalog compiled, or the failure does not name the record"
! grep -qF "$declared" "$work/out/password-in-declaration.out" || fail "password in the declaration: the value is shown"
[[ ! -e "$work/calls" ]] || fail "password in the declaration: the tool ran"

# puppet apply killed while the tool configures: the tool keeps the lock it
# inherited and the record is gone; the next run waits for the tool, then
# configures again, so that what it records is what the host has.
cat >"$work/bin/holding" <<SH
#!/bin/sh
# The tool, stopped in configure until the stage says go.
case " \$* " in *" configure "*) : >'$work/configuring'; while [ ! -e '$work/go' ]; do sleep 0.05; done ;; esac
exec '$work/bin/cvclientcfg' "\$@"
SH
chmod 755 "$work/bin/holding"
# until_true WHAT COMMAND...: waits for the command to succeed; a run that
# hangs fails the stage after a minute.
until_true() {
    local what="$1" tries=0
    shift
    until "$@"; do
        ((++tries < 1200)) || fail "$what did not happen"
        sleep 0.05
    done
}
lock_waited() {
    grep -q -E "^[0-9]+: -> FLOCK .*:$(stat -c %i "$state.lock") " /proc/locks
}
manifest killed "{ 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'killed-run' }" "$(from_file 1)" "executable => '$work/bin/holding'"
manifest after-kill "{ 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'next-run' }" "$(from_file 1)"
echo "-- puppet apply: killed while the tool configures"
puppet apply "${puppet_folders[@]}" --color=false "$work/manifests/killed.pp" >"$work/out/killed.out" 2>&1 &
killed=$!
until_true "the killed run's configure" test -e "$work/configuring"
kill -KILL "$killed"
wait "$killed" 2>/dev/null || true
[[ ! -e "$state" ]] || fail "killed run: the record was still there while the tool configured"
! flock -n "$state.lock" true || fail "killed run: the tool it started does not hold the lock"
papply after-kill 2 after-kill &
following=$!
until_true "the next run's wait for the lock" lock_waited
touch "$work/go"
wait "$following" || fail "the run after the killed one failed"
[[ "$(grep -o 'CVUSER_NAME=[a-z-]*' "$work/record" | tail -1)" == "CVUSER_NAME=next-run" ]] ||
    fail "after a killed run: the killed run's tool configured after the next run"
grep -q '"next-run"' "$state" || fail "after a killed run: the record is not the next run's"
[[ "$(find "$work/state" -name '.applied.json.tmp-*' | wc -l)" == 0 ]] || fail "after a killed run: a temporary file is left"
# Back to the declaration and password of the debug run, which the
# collection takes over next.
papply back 2 debug
forget_calls

echo "-- the record shared with the Ansible collection"
collection="$work/collections/ansible_collections/corvane/cvclientcfg"
mkdir -p "$(dirname "$collection")"
cp -r "$source_dir/ansible" "$collection"
export ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_COLLECTIONS_PATH="$work/collections" ANSIBLE_NOCOLOR=1
export ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_REMOTE_TMP="$work/ansible-tmp" ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_LOG_PATH="$work/ansible.log"
: >"$ANSIBLE_CONFIG"
# ansible_play: the collection's configure module on this machine, with the
# declaration of a Puppet manifest and the password of a file.
ansible_play() {
    local name="$1" declaration="$2" number="$3" expected="$4"
    printf 'fleet_password: "%s"\n' "${secrets[$((number - 1))]}" >"$work/secret-$number.yml"
    chmod 600 "$work/secret-$number.yml"
    cat >"$work/$name.yml" <<PLAY
- name: Apply the declaration Puppet applies
  hosts: localhost
  connection: local
  gather_facts: false
  tasks:
    - name: Configure
      corvane.cvclientcfg.configure:
        declaration: $declaration
        password: "{{ fleet_password }}"
        applied_file: $state
        executable: $work/bin/cvclientcfg
PLAY
    echo "-- ansible-playbook: $name"
    ansible-playbook -v -i localhost, -e "@$work/secret-$number.yml" "$work/$name.yml" >"$work/out/$name.out" 2>&1 ||
        { tail -30 "$work/out/$name.out" >&2; fail "$name: the playbook failed"; }
    grep -Eq "^localhost +: ok=1 +changed=$expected " "$work/out/$name.out" ||
        { tail -30 "$work/out/$name.out" >&2; fail "$name: the collection did not report changed=$expected"; }
}
ansible_play ansible-after-puppet "{FILESYSTEM: STANDARD, CVUSER_DOMAIN: CORP, CVUSER_NAME: operator}" 3 0
[[ "$(configure_calls)" == 0 ]] || fail "the collection after Puppet configured again"
ansible_play ansible-new "{FILESYSTEM: STANDARD, CVUSER_NAME: fleet}" 1 1
forget_calls
manifest puppet-after-ansible "{ 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'fleet' }" "$(from_file 1)"
papply puppet-after-ansible 0 puppet-after-ansible
[[ "$(configure_calls)" == 0 ]] || fail "Puppet after the collection configured again"

stop_process_sampler
# Everything but the files that hold the passwords and the stand-in's
# records of what reached the library: outputs, the vardir's state and
# reports, the applied file, the process list.
for secret in "${secrets[@]}"; do
    leaks="$(grep -rlF --exclude='secret-*' --exclude=record -e "$secret" "$work" || true)"
    [[ -z "$leaks" ]] || fail "a password appears in: $leaks"
done
grep -q -e '--json --utf-8 configure .*--password-file /dev/fd/3' "$work/process-list" ||
    fail "the process list was never taken while the tool ran with a password"

end_of_checks
echo "77-puppet: lint and tests pass; puppet apply converges, predicts, fails as it should, hides the password and shares the collection's record"
