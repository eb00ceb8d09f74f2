#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over the library and the tool, from the
# compile commands of a build of its own, and cppcheck over the same
# sources; both must be clean.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/configurations.sh"
src="$CVCLIENTCFG_SOURCE_DIR"
configure_tree tidy
build="$(tree_of tidy)"

mapfile -t sources < <(cd "$src" && find src/common/libcvclientcfg tools -name '*.cpp' | sort)
echo "clang-tidy: ${#sources[@]} files"
# The compiler front end counts the warnings that clang-tidy then drops (in
# system headers, or not enabled) and says so, once per file; that line alone
# is left out, every diagnostic and error stays. Each file's output is
# printed whole, so that parallel runs do not interleave their lines.
tidy_one() {
    local output status=0
    output="$(cd "$src" && clang-tidy --quiet -p "$build" --warnings-as-errors='*' "$2" 2>&1)" || status=$?
    if [[ -n "$output" ]]; then
        printf '%s\n' "$output" | grep -v -E '^[0-9]+ warnings? generated\.$' || true
    fi
    return "$status"
}
export -f tidy_one
export build src
in_parallel tidy_one "${sources[@]}" || fail "clang-tidy found problems (above)"

# The interface takes its std::wstring parameters by value (addString,
# contains, declare, setCorvaneUser, _xp_wcstombs): that is pinned, as in
# .clang-tidy.
echo "cppcheck"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
    --std=c++17 --language=c++ -j "$CVCLIENTCFG_JOBS" \
    -I "$src/src/common/include" -I "$src/src/common/libcvclientcfg" -I "$src/tools/cvclientcfg" \
    --suppress=missingIncludeSystem --suppress=passedByValue \
    "$src/src/common/libcvclientcfg" "$src/tools" || fail "cppcheck found problems (above)"
