#!/usr/bin/env bash
# Shows that the ABI check catches what a symbol list cannot: two copies of
# the library, each built from a changed copy of the source, go through
# packaging/abi/check-abi.sh against the committed baseline.
#   one data member added to the exported class StringNBool  -> must fail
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

echo "-- a data member added to an exported class"
copy_source member
header="$work/member/src/common/include/ClientConfiguration.h"
sed -i '0,/^    bool found;$/s//    bool found;\n    int addedByTheAbiTest;/' "$header"
grep -q addedByTheAbiTest "$header" || fail "the fixture no longer applies: StringNBool has no 'bool found;' line"
library="$(build_copy member)"
if "$check" "$library" "$baseline" >"$work/member.log" 2>&1; then
    cat "$work/member.log" >&2
    fail "a data member added to StringNBool was not caught"
fi
grep -q StringNBool "$work/member.log" || { cat "$work/member.log" >&2; fail "the report does not name StringNBool"; }
echo "caught: $(grep -m1 'check-abi:' "$work/member.log")"

echo "-- a new function in a new version node"
copy_source addition
cat >>"$work/addition/src/common/libcvclientcfg/cvclientcfg.cpp" <<'CPP'

extern "C" CVCLIENTCFG_EXPORT unsigned long addedByTheAbiTest(void) { return 0; }
CPP
cat >>"$work/addition/src/common/libcvclientcfg/cvclientcfg.map" <<'MAP'

CVCLIENTCFG_ABI_TEST {
    global:
        addedByTheAbiTest;
} CVCLIENTCFG_1.1;
MAP
library="$(build_copy addition)"
"$check" "$library" "$baseline" >"$work/addition.log" 2>&1 || { cat "$work/addition.log" >&2; fail "a pure addition failed the check"; }
if ! grep -q 'pure addition' "$work/addition.log" || ! grep -q addedByTheAbiTest "$work/addition.log"; then
    cat "$work/addition.log" >&2
    fail "the addition of addedByTheAbiTest was not reported"
fi
echo "passed and reported: $(grep addedByTheAbiTest "$work/addition.log" | head -1 | sed 's/^ *//')"
echo "test-abi-check: a changed layout fails, a pure addition passes"
