#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fuzz-smoke.sh [RUNS]: the reproducible fuzz step of the test run. Every target starts from its
# seeds in fuzz/seeds/ only, with a fixed random seed and a fixed number of executions (default
# 20000), in a fresh working corpus, so the same commit always runs the same inputs. A crash,
# leak or sanitizer report fails the run and leaves the input in fuzz-out/smoke/; add it to the
# target's seeds once the fault is mended. Longer random fuzzing: scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20000}

scripts/fuzz-build.sh
rm -rf fuzz-out/smoke
for target in build-fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    name=$(basename "$target")
    work=fuzz-out/smoke/$name
    mkdir -p "$work/corpus"
    echo "fuzz smoke: $name, $runs runs" >&2
    start=$SECONDS
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp ASAN_OPTIONS=detect_leaks=1 "$target" -seed=1 -runs="$runs" -rss_limit_mb=2048 \
        -timeout=10 -artifact_prefix="$work/" -print_final_stats=1 \
        "$work/corpus" "fuzz/seeds/$name" 2>"$work/log" || { tail -50 "$work/log" >&2; exit 1; }
    echo "fuzz smoke: $name done in $((SECONDS - start)) s" >&2
done
