#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# readers.sh DIR: the GIF, WebP and HEIC readers on the big photo beside their peers, whole
# process, median of 5 runs alternated in one loop: wall time and peak resident memory. Makes
# its inputs in DIR from DIR/big-src.jpg (see make-images.sh in the shared bench folder):
# big.webp (cwebp -q 80), big.gif (Pillow's 256-colour quantize, interlaced as Pillow writes
# it), big-seq.gif (the same, not interlaced) and big.heic (heif-enc -q 80).
set -euo pipefail
dir=$(cd "$1" && pwd)
P=${PIXELBAY_CONVERT:-$(cd "$(dirname "$0")/.." && pwd)/build/pixelbay-convert}
cd "$dir"
[[ -f big.ppm ]] || djpeg -ppm big-src.jpg > big.ppm
[[ -f big.webp ]] || cwebp -quiet -q 80 big.ppm -o big.webp
[[ -f big.gif ]] || /usr/bin/python3 -c "
from PIL import Image
im = Image.open('big.ppm').quantize(256)
im.save('big.gif')
im.save('big-seq.gif', interlace=False)
im.convert('RGB').save('big.png', compress_level=1)"
[[ -f big.heic ]] || heif-enc -q 80 -o big.heic big.png >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
declare -A T M
run() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$out/t" "$@" >/dev/null 2>&1
    read -r t m <"$out/t"
    T[$name]+="$t "
    M[$name]+="$m "
}
for _ in 1 2 3 4 5; do
    run "pixelbay webp" "$P" --overwrite big.webp "$out/o.bmp"
    run "dwebp -bmp" dwebp -quiet -bmp big.webp -o "$out/d.bmp"
    run "Pillow webp" /usr/bin/python3 -c "from PIL import Image; Image.open('big.webp').save('$out/p.bmp')"
    run "pixelbay webp --resize 800x480" "$P" --overwrite --resize 800x480 big.webp "$out/s.bmp"
    run "pixelbay gif (interlaced)" "$P" --overwrite big.gif "$out/g.bmp"
    run "pixelbay gif" "$P" --overwrite big-seq.gif "$out/g.bmp"
    run "Pillow gif" /usr/bin/python3 -c "from PIL import Image; Image.open('big-seq.gif').convert('RGB').save('$out/pg.bmp')"
    run "pixelbay heic" "$P" --overwrite big.heic "$out/h.bmp"
    run "heif-convert (to PNG)" heif-convert big.heic "$out/hc.png"
done
for k in "${!T[@]}"; do
    median=$(tr ' ' '\n' <<<"${T[$k]}" | sort -n | sed -n 3p)
    peak=$(tr ' ' '\n' <<<"${M[$k]}" | sort -n | sed -n 3p)
    printf '%-32s %6.2f s %6d MB\n' "$k" "$median" $((peak / 1024))
done | sort
