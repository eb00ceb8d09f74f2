#!/usr/bin/env bash
# Installs what the test suite needs and the machine lacks (Debian packages).
set -euo pipefail

declare -A need=(
    [cmake]=cmake [g++]=g++ [clang++]=clang [clang-tidy]=clang-tidy [cppcheck]=cppcheck
    [valgrind]=valgrind [pkg-config]=pkg-config [localedef]=locales [python3]=python3
)
missing=()
for tool in "${!need[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("${need[$tool]}")
done
[[ -f /usr/include/gtest/gtest.h ]] || missing+=(libgtest-dev)
[[ -f /usr/include/gmock/gmock.h ]] || missing+=(libgmock-dev)
[[ -f /usr/include/benchmark/benchmark.h ]] || missing+=(libbenchmark-dev)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
[[ -d /usr/share/i18n/locales ]] || missing+=(locales)

if ((${#missing[@]} == 0)); then
    exit 0
fi
echo "installing: ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
    echo "error: missing packages (${missing[*]}); install them as root" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
