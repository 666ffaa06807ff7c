#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fuzz.sh [SECONDS]: random fuzzing for as long as you like (default 300 s per target), seeded
# with fuzz/seeds/ and, when present, the shared test images. The working corpus in fuzz-out/
# grows from run to run. A crash, leak or sanitizer report stops the run and leaves the input in
# fuzz-out/NAME/; keep it in fuzz/seeds/NAME/ once mended, so every build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
corpus=${PIXELBAY_CORPUS_DIR:-$PWD/../shared/corpus}

scripts/fuzz-build.sh
mkdir -p fuzz-out
for target in build-fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    name=$(basename "$target")
    work=fuzz-out/$name
    mkdir -p "$work/corpus"
    seeds=("fuzz/seeds/$name")
    case "$name" in
        *bmp*) [[ -d "$corpus/bmpsuite" ]] && seeds+=("$corpus/bmpsuite") ;;
        *jpeg*) [[ -d "$corpus/jpeg" ]] && seeds+=("$corpus/jpeg") ;;
    esac
    echo "fuzz: $name for ${seconds}s" >&2
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=10 -artifact_prefix="$work/" -print_final_stats=1 \
        "$work/corpus" "${seeds[@]}" 2>"$work/log" || { tail -50 "$work/log" >&2; exit 1; }
    grep -E '^(stat::number_of_executed_units|#[0-9]+ +DONE)' "$work/log" >&2 || true
done
