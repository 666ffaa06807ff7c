#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# resize-psnr.py SOURCE RESIZED...: the PSNR of each resized picture against Pillow's LANCZOS
# resize of SOURCE, decoded at full size, to the resized picture's size (all channels, whole
# picture). Run with Debian's /usr/bin/python3, which has Pillow.
import math
import sys

from PIL import Image, ImageChops

source = Image.open(sys.argv[1]).convert("RGB")
references = {}
for path in sys.argv[2:]:
    resized = Image.open(path).convert("RGB")
    if resized.size not in references:
        references[resized.size] = source.resize(resized.size, Image.LANCZOS)
    # The squared differences from the histogram of the absolute ones: exact, without numpy.
    histogram = ImageChops.difference(resized, references[resized.size]).histogram()
    squares = sum((i % 256) ** 2 * n for i, n in enumerate(histogram))
    mse = squares / (resized.size[0] * resized.size[1] * 3)
    psnr = 10 * math.log10(255 * 255 / mse) if mse else float("inf")
    print(f"{psnr:.2f} {path}")
