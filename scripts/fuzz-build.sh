#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fuzz-build.sh: builds the libFuzzer targets with clang into build-fuzz/ (used by fuzz.sh and
# fuzz-smoke.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPIXELBAY_FUZZ=ON \
      -DPIXELBAY_BUILD_GUI=OFF -DPIXELBAY_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
