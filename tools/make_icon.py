#!/usr/bin/env python3
"""Draws avgblend.exe's icon, platform/windows/resources/avgblend.ico: two
overlapping squares, a blue and an orange one, where they overlap their
byte-wise average, floor(a/2) + floor(b/2), as the program blends. Sizes 16,
32 and 48, 32 bits per pixel with alpha."""

import os
import struct
import sys

SIZES = (16, 32, 48)
BLUE = (40, 110, 220)      # red, green, blue
ORANGE = (250, 150, 30)
EDGE = (20, 20, 20)


def average(a, b):
    return tuple(x // 2 + y // 2 for x, y in zip(a, b))


def pixel(x, y, n):
    """The colour and alpha at (x, y), y = 0 at the top, in an n x n icon."""
    side = n * 5 // 8
    first = (0, 0, side, side)
    second = (n - side, n - side, n, n)

    def inside(box):
        return box[0] <= x < box[2] and box[1] <= y < box[3]

    def on_edge(box):
        return inside(box) and (x in (box[0], box[2] - 1) or
                                y in (box[1], box[3] - 1))

    a, b = inside(first), inside(second)
    if not a and not b:
        return (0, 0, 0), 0
    if on_edge(first) or on_edge(second):
        return EDGE, 255
    if a and b:
        return average(BLUE, ORANGE), 255
    return (BLUE if a else ORANGE), 255


def image(n):
    """One icon image: its info header (twice the height, for the mask),
    the pixels bottom-up as blue, green, red, alpha, and an empty AND mask,
    the alpha saying what is transparent."""
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0,
                         0)
    rows = []
    for y in reversed(range(n)):
        row = b""
        for x in range(n):
            (r, g, b), alpha = pixel(x, y, n)
            row += bytes((b, g, r, alpha))
        rows.append(row)
    mask_row = ((n + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * n)


def icon():
    images = [image(n) for n in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    path = os.path.join(root, "platform", "windows", "resources",
                        "avgblend.ico")
    with open(path, "wb") as f:
        f.write(icon())
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
