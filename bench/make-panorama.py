#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""make-panorama.py IN.bmp OUT.bmp COLUMNS ROWS: a very large 24-bit BMP made of COLUMNS x ROWS
copies of IN.bmp (an uncompressed, bottom-up 24-bit file such as `djpeg -bmp` writes), written row
by row, so that making it needs no more memory than one row."""
import struct
import sys


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    columns, rows = int(sys.argv[3]), int(sys.argv[4])
    with open(source, 'rb') as f:
        head = f.read(54)
        if head[:2] != b'BM':
            sys.exit('make-panorama.py: %s is not a BMP file' % source)
        off_bits, = struct.unpack_from('<I', head, 10)
        width, height, _, bits, compression = struct.unpack_from('<iiHHI', head, 18)
        if bits != 24 or compression != 0 or height <= 0:
            sys.exit('make-panorama.py: %s is not a bottom-up 24-bit BMP' % source)
        stride = (width * 3 + 3) // 4 * 4
        f.seek(off_bits)
        tile = [f.read(stride)[:width * 3] for _ in range(height)]
    out_width, out_height = width * columns, height * rows
    out_stride = (out_width * 3 + 3) // 4 * 4
    image_size = out_stride * out_height
    if 54 + image_size > 0xFFFFFFFF:
        sys.exit('make-panorama.py: %dx%d does not fit a BMP file' % (out_width, out_height))
    filler = b'\0' * (out_stride - out_width * 3)
    with open(target, 'wb') as out:
        out.write(b'BM' + struct.pack('<IHHI', 54 + image_size, 0, 0, 54))
        out.write(struct.pack('<IiiHHIIiiII', 40, out_width, out_height, 1, 24, 0, 0, 0, 0,
                              0, 0))
        for y in range(out_height):
            out.write(tile[y % height] * columns + filler)


if __name__ == '__main__':
    main()
