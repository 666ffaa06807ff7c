#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check.sh [--no-install]: installs what is missing for building and testing (it says what
# before it does; --no-install skips that), checks the sources' format and licence lines, builds
# Pixelbay and runs every test: the suite in a normal build (warnings are errors), the suite
# again under AddressSanitizer + UndefinedBehaviorSanitizer, a Release build with its Debian
# package checked, and a short, reproducible run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "--no-install" ]]; then
    shift
else
    scripts/install-deps.sh build test
fi
jobs=$(nproc)
# Everything the suite compares with is installed by now: a test that lacks a tool or the shared
# test images fails instead of skipping (the tests skip only on a developer's partial set-up).
export CI="${CI:-1}"

echo "== sources: format and licence lines" >&2
scripts/check-sources.sh

# Every build that is tested turns its tests on, whatever its cache says (scripts/start.sh
# leaves them out of build/), and ctest fails when it finds no test instead of passing empty.
echo "== build and test" >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXELBAY_WERROR=ON \
      -DPIXELBAY_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

echo "== build and test under ASan + UBSan" >&2
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPIXELBAY_WERROR=ON \
      -DPIXELBAY_SANITIZE=ON -DPIXELBAY_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"

echo "== Release build (warnings are errors) and its Debian package" >&2
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPIXELBAY_WERROR=ON \
      -DPIXELBAY_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$jobs"
scripts/check-package.sh build-release

echo "== fuzz smoke" >&2
scripts/fuzz-smoke.sh "${PIXELBAY_FUZZ_RUNS:-20000}"
echo "== all tests passed" >&2
