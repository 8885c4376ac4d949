#!/usr/bin/env python3
"""Draws the two sample pictures in samples/: a lake at dusk and a field of
coloured lights. Both are 640 x 480, 32 bits per pixel; the first has a plain
40-byte info header, the second a 124-byte header with colour masks, so the
sample run reads pixels from two different offsets."""

import math
import os
import random
import struct
import sys

WIDTH, HEIGHT = 640, 480


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def lake_pixel(x, y, ridges):
    """Colour of the dusk scene at (x, y), y = 0 at the top."""
    horizon = HEIGHT * 0.62
    sun_x, sun_y, sun_r = WIDTH * 0.68, horizon - 120, 30

    def sky(x, y):
        t = max(0.0, min(1.0, y / horizon))
        c = mix((20, 24, 78), (120, 60, 130), min(1.0, t * 1.4))
        c = mix(c, (255, 150, 60), max(0.0, (t - 0.45) / 0.55))
        d = math.hypot(x - sun_x, y - sun_y)
        glow = math.exp(-max(0.0, d - sun_r) / 70.0)
        c = mix(c, (255, 210, 120), glow * 0.8)
        if d < sun_r:
            c = mix((255, 236, 170), (255, 200, 90), d / sun_r)
        return c

    def land(x, y):
        for depth, (base, amp, colour) in enumerate(ridges):
            top = base - amp(x)
            if y >= top:
                return mix(colour, (40, 20, 50), depth / len(ridges) * 0.3)
        return None

    if y < horizon:
        c = land(x, y)
        return c if c is not None else sky(x, y)
    # Water: the scene mirrored about the horizon, rippled and darkened.
    my = 2 * horizon - y
    ripple = 6 * math.sin(y * 0.45 + x * 0.02) * (y - horizon) / HEIGHT
    mx = min(WIDTH - 1, max(0, x + ripple))
    c = land(mx, my)
    if c is None:
        c = sky(mx, my)
    return mix(c, (10, 20, 50), 0.35 + 0.4 * (y - horizon) / (HEIGHT - horizon))


def make_ridges():
    rng = random.Random(7)
    ridges = []
    for base, height, colour in ((HEIGHT * 0.62, 40, (38, 30, 70)),
                                 (HEIGHT * 0.62, 90, (62, 42, 92)),
                                 (HEIGHT * 0.62, 110, (90, 60, 112))):
        waves = [(rng.uniform(0.004, 0.02), rng.uniform(0, 6.3),
                  rng.uniform(0.3, 1.0)) for _ in range(4)]

        def amp(x, waves=waves, height=height):
            s = sum(w * math.sin(f * x + p) for f, p, w in waves)
            return height * (0.55 + 0.25 * s / len(waves) * 2)
        ridges.append((base, amp, colour))
    # Nearest ridge first, so it hides the ones behind it.
    return ridges


def lights_pixel(x, y, lights):
    """A dark violet ground with soft discs of coloured light."""
    t = y / HEIGHT
    c = list(mix((30, 10, 60), (5, 40, 70), t))
    for lx, ly, r, colour in lights:
        d = math.hypot(x - lx, y - ly)
        if d < r * 1.6:
            edge = 1.0 if d < r * 0.85 else max(0.0, (r * 1.6 - d) / (r * 0.75))
            a = 0.38 * edge
            c = [c[i] + colour[i] * a for i in range(3)]
    return c


def make_lights():
    rng = random.Random(11)
    lights = []
    for _ in range(36):
        hue = rng.random()
        r, g, b = [clamp(255 * (0.5 + 0.5 * math.cos(2 * math.pi *
                                                     (hue + k / 3.0))))
                   for k in range(3)]
        lights.append((rng.uniform(0, WIDTH), rng.uniform(0, HEIGHT),
                       rng.uniform(18, 70), (r, g, b)))
    return lights


def render(pixel):
    """Rows bottom-up, each pixel as blue, green, red, 255."""
    rows = []
    for y in range(HEIGHT - 1, -1, -1):
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((clamp(b), clamp(g), clamp(r), 255))
        rows.append(bytes(row))
    return b"".join(rows)


def write_plain(path, pixels):
    offset = 14 + 40
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 32, 0,
                       len(pixels), 2835, 2835, 0, 0)
    write_file(path, offset, info, pixels)


def write_with_masks(path, pixels):
    # A version-5 header: BI_BITFIELDS with the masks inside the header.
    offset = 14 + 124
    info = struct.pack("<IiiHHIIiiII", 124, WIDTH, HEIGHT, 1, 32, 3,
                       len(pixels), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF,
                        0xFF000000)
    info += b"BGRs"  # colour space: sRGB
    info += bytes(36 + 12)  # endpoints and gamma, unused for sRGB
    info += struct.pack("<IIII", 4, 0, 0, 0)  # intent, no profile
    assert len(info) == 124
    write_file(path, offset, info, pixels)


def write_file(path, offset, info, pixels):
    size = offset + len(pixels)
    header = struct.pack("<HIHHI", 0x4D42, size, 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "samples")
    ridges = make_ridges()
    write_plain(os.path.join(out, "lake.bmp"),
                render(lambda x, y: lake_pixel(x, y, ridges)))
    lights = make_lights()
    write_with_masks(os.path.join(out, "lights.bmp"),
                     render(lambda x, y: lights_pixel(x, y, lights)))


if __name__ == "__main__":
    main()
