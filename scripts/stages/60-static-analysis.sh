#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over the library and the tool through
# run-clang-tidy, from the compile commands of a build of its own, and
# cppcheck over the same sources; both must be clean; no merge conflict
# markers anywhere in the tree. Then clang-format --dry-run --Werror with
# the committed .clang-format over the library and the tool.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
src="$CVCLIENTCFG_SOURCE_DIR"
configure_tree tidy
build="$(tree_of tidy)"


# A merge that was committed half resolved leaves its markers in a text
# that no compiler reads (a guide, a script): none may stand anywhere.
markers="$(cd "$src" && grep -rInE --exclude-dir=.git --exclude-dir='build*' --exclude-dir=obj-\* \
    '^(<<<<<<< |>>>>>>> |=======$)' . || true)"
[[ -z "$markers" ]] || { head -n 10 <<<"$markers" >&2; fail "merge conflict markers left in the tree (above)"; }
echo "no merge conflict markers"

mapfile -t sources < <(cd "$src" && find src/common/libcvclientcfg tools -name '*.cpp' | sort)
echo "clang-tidy: ${#sources[@]} files, $CVCLIENTCFG_JOBS at a time"
# run-clang-tidy prints the command it ran before each file's output, and
# the compiler front end the count of the warnings that clang-tidy then
# drops (in system headers, or not enabled): both are left out, every
# diagnostic and error stays. It colours its output whatever it writes to
# (LLVM 14); the colours are taken out. .clang-tidy makes every warning an
# error, so that a file with one fails the run.
log="$build/clang-tidy.log"
status=0
(cd "$src" && run-clang-tidy -p "$build" -j "$CVCLIENTCFG_JOBS" -quiet \
    '/src/common/libcvclientcfg/[^/]*\.cpp$' '/tools/.*\.cpp$') >"$log" 2>&1 || status=$?
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -v -E '^[^ ]*clang-tidy[^ ]* .*-p=|^[0-9]+ warnings? generated\.$' || true
checked="$(grep -c -E '^[^ ]*clang-tidy[^ ]* .*-p=' "$log" || true)"
((status == 0)) || fail "clang-tidy found problems (above)"
((checked == ${#sources[@]})) || fail "run-clang-tidy checked $checked files, not the ${#sources[@]} of the library and the tool"

# The interface takes its std::wstring parameters by value (addString,
# contains, declare, setCorvaneUser, _xp_wcstombs): that is pinned, as in
# .clang-tidy.
echo "cppcheck"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
    --std=c++17 --language=c++ -j "$CVCLIENTCFG_JOBS" \
    -I "$src/src/common/include" -I "$build/include" -I "$src/src/common/libcvclientcfg" -I "$src/tools/cvclientcfg" \
    --suppress=missingIncludeSystem --suppress=passedByValue \
    "$src/src/common/libcvclientcfg" "$src/tools" || fail "cppcheck found problems (above)"

mapfile -t formatted < <(cd "$src" && find src tools \( -name '*.cpp' -o -name '*.h' \) | sort)
echo "clang-format: ${#formatted[@]} files"
findings="$(cd "$src" && clang-format --dry-run --Werror "${formatted[@]}" 2>&1)" || {
    grep -E '^[^ ]+:[0-9]+:[0-9]+: ' <<<"$findings" | head -n 40 >&2
    count="$(grep -c -E '^[^ ]+:[0-9]+:[0-9]+: ' <<<"$findings" || true)"
    fail "clang-format: $count places differ from .clang-format (the first above); clang-format -i FILE formats a file"
}
