#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets with clang and runs each for SECONDS
# (default 45), seeded with the shared test images when they are present. A crash, leak or
# sanitizer report fails the run and leaves the input in fuzz-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
corpus=${PIXELBAY_CORPUS_DIR:-$PWD/../shared/corpus}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPIXELBAY_FUZZ=ON \
      -DPIXELBAY_BUILD_GUI=OFF -DPIXELBAY_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

mkdir -p fuzz-out
for target in build-fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    name=$(basename "$target")
    work=fuzz-out/$name
    mkdir -p "$work/corpus"
    seeds=()
    case "$name" in
        *bmp*) [[ -d "$corpus/bmpsuite" ]] && seeds+=("$corpus/bmpsuite") ;;
        *jpeg*) [[ -d "$corpus/jpeg" ]] && seeds+=("$corpus/jpeg") ;;
    esac
    [[ -d fuzz/seeds/$name ]] && seeds+=("fuzz/seeds/$name")
    echo "fuzz: $name for ${seconds}s" >&2
    ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=10 -artifact_prefix="$work/" -print_final_stats=1 \
        "$work/corpus" "${seeds[@]}" 2>"$work/log" || { tail -50 "$work/log" >&2; exit 1; }
    grep -E '^(stat::number_of_executed_units|#[0-9]+ +DONE)' "$work/log" >&2 || true
done
