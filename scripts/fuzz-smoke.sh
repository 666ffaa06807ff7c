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
# Targets whose inputs may each declare a picture of hundreds of megabytes, which the reader
# fills whole (a WebP or GIF file cut short is the background to its end) or every writer
# writes, run at 20 to 60 inputs a second: they take fewer, so that the step stays a few
# minutes. scripts/fuzz.sh fuzzes them for as long as asked.
declare -A fewer=([fuzz_webp]=4000 [fuzz_gif]=5000 [fuzz_convert]=8000)

scripts/fuzz-build.sh
rm -rf fuzz-out/smoke
for target in build-fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    name=$(basename "$target")
    work=fuzz-out/smoke/$name
    mkdir -p "$work/corpus"
    n=$runs
    [[ -n "${fewer[$name]:-}" && ${fewer[$name]} -lt $n ]] && n=${fewer[$name]}
    echo "fuzz smoke: $name, $n runs" >&2
    start=$SECONDS
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp ASAN_OPTIONS=detect_leaks=1 "$target" -seed=1 -runs="$n" -rss_limit_mb=2048 \
        -timeout=10 -artifact_prefix="$work/" -print_final_stats=1 \
        "$work/corpus" "fuzz/seeds/$name" 2>"$work/log" || { tail -50 "$work/log" >&2; exit 1; }
    echo "fuzz smoke: $name done in $((SECONDS - start)) s" >&2
done
