#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over the library and the tool, from the
# compile commands of a build of its own, and cppcheck over the same
# sources; both must be clean.
set -euo pipefail
src="$CVCLIENTCFG_SOURCE_DIR"
build="$CVCLIENTCFG_BUILD_ROOT/tidy"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCLIENTCFG_BUILD_TESTS=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

mapfile -t sources < <(cd "$src" && find src/common/libcvclientcfg tools -name '*.cpp' | sort)
echo "clang-tidy: ${#sources[@]} files"
printf '%s\n' "${sources[@]}" | (cd "$src" && xargs -P "$CVCLIENTCFG_JOBS" -n 1 \
    clang-tidy --quiet -p "$build" --warnings-as-errors='*')

# The interface takes its std::wstring parameters by value (addString,
# contains, declare, setCorvaneUser, _xp_wcstombs): that is pinned, as in
# .clang-tidy.
echo "cppcheck"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
    --std=c++17 --language=c++ -j "$CVCLIENTCFG_JOBS" \
    -I "$src/src/common/include" -I "$src/src/common/libcvclientcfg" \
    --suppress=missingIncludeSystem --suppress=passedByValue \
    "$src/src/common/libcvclientcfg" "$src/tools"
