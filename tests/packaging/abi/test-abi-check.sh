#!/usr/bin/env bash
# Shows that the ABI check catches what a symbol list cannot: two copies of
# the library, each built from a changed copy of the source, go through
# packaging/abi/check-abi.sh against the committed baseline.
#   one data member added to the exported class StringNBool  -> must fail
#   one virtual function added to the exported SupportedApp   -> must fail
#   one function of the newest version node no longer exported -> must fail
#                                                              (the baseline holds that node)
#   one new exported function in a new version node          -> must pass,
#                                                              reported as an addition
#   tests/packaging/abi/test-abi-check.sh SOURCE_FOLDER WORK_FOLDER
set -euo pipefail

source_dir="${1:?usage: test-abi-check.sh SOURCE_FOLDER WORK_FOLDER}"
work="${2:?usage: test-abi-check.sh SOURCE_FOLDER WORK_FOLDER}"
check="$source_dir/packaging/abi/check-abi.sh"
baseline="$source_dir/packaging/abi/libcvclientcfg.abi"

fail() {
    echo "test-abi-check: $*" >&2
    exit 1
}

# copy_source <name>: a copy of the source tree without build folders.
copy_source() {
    rm -rf "${work:?}/${1:?}" "${work:?}/${1:?}-build"
    mkdir -p "$work/$1"
    (cd "$source_dir" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -xf - -C "$work/$1"
}
build_copy() {
    "$source_dir/packaging/abi/build-for-abi.sh" "$work/$1" "$work/$1-build"
    readlink -f "$work/$1-build/lib/libcvclientcfg.so"
}

# expect_caught NAME WHAT HEADER SED_SCRIPT CLASS: a copy with HEADER (below
# src/common/include) changed by SED_SCRIPT, which adds addedByTheAbiTest to
# CLASS, must fail the check with a report that names CLASS.
expect_caught() {
    local name="$1" what="$2" header="$work/$1/src/common/include/$3" script="$4" class="$5" library
    echo "-- $what"
    copy_source "$name"
    sed -i "$script" "$header"
    grep -q addedByTheAbiTest "$header" || fail "the fixture no longer applies to $header ($what)"
    library="$(build_copy "$name")"
    if "$check" "$library" "$baseline" >"$work/$name.log" 2>&1; then
        cat "$work/$name.log" >&2
        fail "$what was not caught"
    fi
    grep -q "$class" "$work/$name.log" || { cat "$work/$name.log" >&2; fail "the report does not name $class"; }
    echo "caught: $(grep -m1 'check-abi:' "$work/$name.log")"
}
expect_caught member "a data member added to StringNBool" ClientConfiguration.h \
    '0,/^    bool found;$/s//&\n    int addedByTheAbiTest;/' StringNBool
# At the end of the virtual table, so that no existing slot moves: the table
# still grows, and a host's class derived from SupportedApp breaks.
expect_caught virtual "a virtual function added to SupportedApp" SupportedApp.h \
    's/^    virtual std::wstring getNugget() = 0;$/&\n    virtual int addedByTheAbiTest() { return 0; }/' SupportedApp

# The newest node's symbols are in the baseline: a library that stops
# exporting one of them breaks the hosts linked against it.
echo "-- a function of the newest version node no longer exported"
copy_source removal
map="$work/removal/src/common/libcvclientcfg/cvclientcfg.map"
# The node holds that function alone, and a node cannot be empty: it goes.
sed -i '/^CVCLIENTCFG_1\.3 {$/,/^} CVCLIENTCFG_1\.2;$/d' "$map"
! grep -q getStatusName "$map" || fail "the fixture no longer applies to $map"
library="$(build_copy removal)"
if "$check" "$library" "$baseline" >"$work/removal.log" 2>&1; then
    cat "$work/removal.log" >&2
    fail "a function removed from the newest version node was not caught"
fi
grep -q getStatusName "$work/removal.log" || { cat "$work/removal.log" >&2; fail "the report does not name getStatusName"; }
echo "caught: $(grep -m1 'check-abi:' "$work/removal.log")"

echo "-- a new function in a new version node"
copy_source addition
cat >>"$work/addition/src/common/libcvclientcfg/cvclientcfg.cpp" <<'CPP'

extern "C" CVCLIENTCFG_EXPORT unsigned long addedByTheAbiTest(void) { return 0; }
CPP
cat >>"$work/addition/src/common/libcvclientcfg/cvclientcfg.map" <<'MAP'

CVCLIENTCFG_ABI_TEST {
    global:
        addedByTheAbiTest;
} CVCLIENTCFG_1.3;
MAP
library="$(build_copy addition)"
"$check" "$library" "$baseline" >"$work/addition.log" 2>&1 || { cat "$work/addition.log" >&2; fail "a pure addition failed the check"; }
if ! grep -q 'pure addition' "$work/addition.log" || ! grep -q addedByTheAbiTest "$work/addition.log"; then
    cat "$work/addition.log" >&2
    fail "the addition of addedByTheAbiTest was not reported"
fi
echo "passed and reported: $(grep addedByTheAbiTest "$work/addition.log" | head -1 | sed 's/^ *//')"
echo "test-abi-check: a changed layout or a removed function fails, a pure addition passes"
