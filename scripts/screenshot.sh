#!/usr/bin/env bash
# Makes docs/screenshot.png: the window program showing a picture that pixelbay-convert reduced
# to 16 dithered colours, on a virtual display. Needs a build (build/pixelbay and
# build/pixelbay-convert), xvfb-run, ImageMagick and Debian's Pillow.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A landscape drawn with Pillow: sky gradient, sun, two rows of hills.
/usr/bin/python3 - "$work/scene.bmp" <<'PY'
import sys
from PIL import Image, ImageDraw
w, h = 600, 380
im = Image.new('RGB', (w, h))
px = im.load()
for y in range(h):
    for x in range(w):
        t = y / h
        px[x, y] = (int(70 + 120 * t), int(150 + 80 * t), int(225 + 25 * t))
d = ImageDraw.Draw(im)
d.ellipse((420, 50, 500, 130), fill=(255, 214, 80))
d.polygon([(0, 300), (120, 190), (230, 260), (330, 170), (470, 250), (600, 200), (600, 380),
           (0, 380)], fill=(70, 140, 90))
d.polygon([(0, 350), (160, 290), (300, 340), (450, 300), (600, 340), (600, 380), (0, 380)],
          fill=(40, 100, 60))
im.save(sys.argv[1], 'BMP')
PY

build/pixelbay-convert --to bmp --bits 4 --overwrite "$work/scene.bmp" "$work/scene-16.bmp"

xvfb-run -a -s "-screen 0 960x640x24" bash -c '
    build/pixelbay "$1" & pid=$!
    sleep 4
    import -window root "$2"
    kill "$pid"
' _ "$work/scene-16.bmp" "$work/root.png"

# The window sits in the top-left corner of the bare display; keep just the window.
/usr/bin/convert "$work/root.png" -crop 640x427+0+0 +repage docs/screenshot.png
echo "wrote docs/screenshot.png" >&2
