#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/screenshot.png: the window program on a virtual X display (Xvfb), showing the
# 20-megapixel benchmark photograph in Best Fit after a conversion to a 4-bit BMP with 16
# dithered colours, with its status bar. The program is driven from the keyboard as a user would
# drive it (xdotool): F for Best Fit, Alt+C B for the conversion, Alt+4 and Enter in its dialog.
#
#   scripts/screenshot.sh [PHOTO]
#
# PHOTO defaults to $PIXELBAY_BENCH_IMAGES/big-src.jpg (see bench/README.md). Needs a build
# (build/pixelbay), xvfb-run, xdotool and ImageMagick (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

photo=${1:-${PIXELBAY_BENCH_IMAGES:-}/big-src.jpg}
[[ -r "$photo" ]] || { echo "screenshot: cannot read $photo (give PHOTO or set PIXELBAY_BENCH_IMAGES)" >&2; exit 1; }
[[ -x build/pixelbay ]] || { echo "screenshot: build/pixelbay is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"

# Everything below runs on the virtual display. The conversion's temporary file goes to a folder
# of our own, so that we can tell when it has been written.
xvfb-run -a -s "-screen 0 1440x900x24" env TMPDIR="$work/tmp" bash -s -- "$photo" "$work" <<'SH'
set -euo pipefail
photo=$1
work=$2
title="Imagewright 1.01 - $(basename "$photo")"
build/pixelbay "$photo" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=$(timeout 60 xdotool search --sync --onlyvisible --name "^${title//./\\.} \(")
xdotool windowfocus --sync "$window"
sleep 1
xdotool key --window "$window" f                 # View, Best Fit
xdotool key --window "$window" alt+c b           # Convert, To Bmp Format...
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name "^BMP Options$")
xdotool windowfocus --sync "$dialog"
sleep 1
xdotool key alt+4                                # 4-bit, 16 colours
sleep 1
xdotool key Return                               # OK

# Written when the temporary file stops growing; then read back and painted.
for _ in $(seq 120); do
    sleep 1
    tmp=$(ls "$work"/tmp/bmp*.tmp 2>/dev/null | head -n 1 || true)
    [[ -n "$tmp" ]] || continue
    size=$(stat -c %s "$tmp")
    [[ "$size" -gt 0 && "${last:-}" == "$size" ]] && break
    last=$size
done
sleep 3
import -window "$window" "$work/window.png"
SH

/usr/bin/convert "$work/window.png" -strip docs/screenshot.png
echo "wrote docs/screenshot.png" >&2
