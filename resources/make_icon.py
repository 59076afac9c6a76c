#!/usr/bin/env python3
"""Writes the updater's icon (a disc on a dark square) as a .ico file with a
32x32 and a 16x16 image, so that no binary needs to be kept in the sources."""
import math
import struct
import sys


def image(size):
    rows = []
    c = (size - 1) / 2.0
    outer, hole = size * 0.46, size * 0.12
    for y in range(size - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d <= hole:
                px = (0x30, 0x20, 0x20, 0xFF)
            elif d <= outer:
                shade = int(160 + 80 * (x + y) / (2 * size))
                px = (shade, int(shade * 0.85), 0x40, 0xFF)
            else:
                px = (0x40, 0x28, 0x18, 0xFF)
            row += bytes(px)
        rows.append(bytes(row))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = b"\x00" * (((size + 31) // 32) * 4)
    return header + b"".join(rows) + mask_row * size


def main(path):
    images = [image(32), image(16)]
    sizes = [32, 16]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
