#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the PNG sizes of the icon from icons/pixelbay.svg (needs rsvg-convert from
# librsvg2-bin). The PNGs are committed, so building does not need this.
set -euo pipefail
cd "$(dirname "$0")/icons"
for size in 16 32 48 64 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" pixelbay.svg -o "${size}x${size}/pixelbay.png"
done
