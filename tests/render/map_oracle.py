#!/usr/bin/python3
"""Independent model of the overhead-map picture, written from its description with numpy, read
against the program's PNG with PIL.

Usage: map_oracle.py < JSON
JSON: {"planes": {name: path} for type, shade_lut, palette, tile_colors and, when present,
shading, angle, ceiling; "areas": [[x, y, radius, red, green, blue]...]; "dots": [[x, y, colour,
size]...]; "png": the program's picture}. Dots are drawn with alpha 255 (the map tool's picture).
Prints one summary line; exits 1 unless the picture equals the model byte for byte.
"""
import json
import math
import sys

import numpy as np
from PIL import Image

f32 = np.float32


def sat_trunc(v, low, high):
    """Float to integer by truncation toward zero, saturating; NaN gives 0."""
    if math.isnan(float(v)):
        return 0
    return int(min(max(math.trunc(float(v)), low), high))


def main():
    job = json.load(sys.stdin)
    planes = {k: np.fromfile(v, dtype=np.uint8) for k, v in job["planes"].items()}
    pal = planes["palette"].reshape(256, 3)
    shade = planes["shade_lut"]
    kinds = planes["type"]
    rows = np.minimum(planes["shading"], 63).astype(np.int64) if "shading" in planes else np.full(65536, 32)
    index = shade[rows * 256 + planes["tile_colors"][kinds]]
    if "angle" in planes and "ceiling" in planes:
        index = np.where((planes["angle"] & 8) != 0, 0, index)
    img = np.zeros((256, 256, 4), dtype=np.uint8)
    img[:, :, :3] = pal[index].reshape(256, 256, 3)
    img[:, :, 3] = 255

    for x, y, radius, *colour in job["areas"]:
        r = f32(0.5) if math.isnan(radius) else f32(min(max(radius, 0.5), 256.0))
        e = math.ceil(r)
        cx = sat_trunc(f32(x), -2**31, 2**31 - 1)
        cy = sat_trunc(f32(y), -2**31, 2**31 - 1)
        for i in range(-e, e + 1):
            for j in range(-e, e + 1):
                d = np.sqrt(f32(i * i + j * j))
                if not d <= r + f32(0.5):
                    continue
                t = f32(0.75) if d > r - f32(1.0) else f32(0.3)
                px = img[(cy + i) % 256, (cx + j) % 256]
                for c in range(3):
                    old = f32(px[c])
                    moved = old + (f32(colour[c]) - old) * t
                    px[c] = int(min(max(moved, f32(0)), f32(255)))

    for x, y, colour, size in job["dots"]:
        row0 = sat_trunc(min(f32(y), f32(255)), 0, 2**32 - 1)
        col0 = sat_trunc(min(f32(x), f32(255)), 0, 2**32 - 1)
        for i in range(size):
            for j in range(size):
                img[(row0 + i) % 256, (col0 + j) % 256] = [*pal[colour], 255]

    got = np.array(Image.open(job["png"]).convert("RGBA"))
    bad = np.count_nonzero(np.any(got != img, axis=2))
    print(f"map: {bad} of 65536 pixels differ")
    sys.exit(0 if bad == 0 else 1)


main()
