#!/usr/bin/env bash
# Builds the library the way its ABI is compared: g++, Release with debug
# information (abidw reads the types from it), nothing but the library.
#   packaging/abi/build-for-abi.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_dir="${1:?usage: build-for-abi.sh SOURCE_FOLDER BUILD_FOLDER}"
build="${2:?usage: build-for-abi.sh SOURCE_FOLDER BUILD_FOLDER}"
env -u CFLAGS -u CXXFLAGS -u LDFLAGS CC=gcc CXX=g++ \
    cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
    -DCVCLIENTCFG_BUILD_TESTS=OFF -DCVCLIENTCFG_SANITIZE= >/dev/null
cmake --build "$build" -j "${CVCLIENTCFG_JOBS:-$(nproc)}" --target cvclientcfg >/dev/null
