#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Quality figures of pictures mapped onto fixed palettes, for bench/run.sh's palette section.

    palette_quality.py psnr SOURCE OUTPUT      blurred PSNR and the pure red pixels of OUTPUT
    palette_quality.py make-ramp OUT.bmp       a 256-step black-to-white ramp, 256x64, 24 bits
    palette_quality.py ramp-blocks RAMP OUTPUT the worst 8x8 block mean of OUTPUT against RAMP
    palette_quality.py palette NAME OUT.png    a built-in palette as a row of pixels (-remap)

Blurred PSNR: both pictures through a Gaussian blur of 1.5 pixels (standard deviation), which
stands for the eye seeing dots from a distance, then the PSNR over red, green and blue.
Run with Debian's /usr/bin/python3 (Pillow).
"""
import math
import sys

from PIL import Image, ImageChops, ImageFilter, ImageStat

PALETTES = {
    "bw": ["000000", "ffffff"],
    "gray4": ["000000", "555555", "aaaaaa", "ffffff"],
    "epaper7": ["000000", "ffffff", "00ff00", "0000ff", "ff0000", "ffff00", "ff8000"],
    "web216": ["%02x%02x%02x" % (r * 51, g * 51, b * 51)
               for r in range(6) for g in range(6) for b in range(6)],
}


def blurred_psnr(source, output):
    a = source.convert("RGB").filter(ImageFilter.GaussianBlur(1.5))
    b = output.convert("RGB").filter(ImageFilter.GaussianBlur(1.5))
    rms = ImageStat.Stat(ImageChops.difference(a, b)).rms
    mse = sum(r * r for r in rms) / len(rms)
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


def main(argv):
    if len(argv) == 4 and argv[1] == "psnr":
        source, output = Image.open(argv[2]), Image.open(argv[3])
        if source.size != output.size:
            sys.exit("sizes differ: %s and %s" % (source.size, output.size))
        red = sum(1 for p in output.convert("RGB").getdata() if p == (255, 0, 0))
        print("%.2f %d" % (blurred_psnr(source, output), red))
    elif len(argv) == 3 and argv[1] == "make-ramp":
        ramp = Image.new("RGB", (256, 64))
        ramp.putdata([(x, x, x) for y in range(64) for x in range(256)])
        ramp.save(argv[2], "BMP")
    elif len(argv) == 4 and argv[1] == "ramp-blocks":
        source = Image.open(argv[2]).convert("L")
        output = Image.open(argv[3]).convert("L")
        w, h = source.size
        s, o = source.load(), output.load()
        worst = 0.0
        for by in range(0, h - 7, 8):
            for bx in range(0, w - 7, 8):
                d = sum(o[x, y] - s[x, y] for y in range(by, by + 8) for x in range(bx, bx + 8))
                worst = max(worst, abs(d) / 64)
        print("%.2f" % worst)
    elif len(argv) == 4 and argv[1] == "palette":
        colours = PALETTES[argv[2]]
        row = Image.new("RGB", (len(colours), 1))
        row.putdata([tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)) for c in colours])
        row.save(argv[3], "PNG")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
