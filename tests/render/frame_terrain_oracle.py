#!/usr/bin/python3
"""Checks a whole frame of land seen straight from above, fog off, against the colour grade.

Reads JSON on standard input: the frame (raw RGBA file, width, height), the camera (x, y, z and
the vertical field of view; it looks straight down, screen right along +x, screen down along +z),
the level's planes (raw 256 x 256 files: type, heights of the corners, shading), its palette (768
bytes), tile colours and glow flags (256 each), the grade table the renderer uploaded (raw file)
and a screen rectangle to skip (the radar). Every land tile at least 6 pixels across on screen is
sampled at the pixel under its centre, which must equal the flat-shaded grade lookup of its
tile colour at its shade row (the vertex light is 1: the level has a shading plane), within 2
per channel. Prints a summary line, or the mismatches (exit status 1).
"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shader_oracle import Grade, encode  # noqa: E402


def main():
    c = json.load(sys.stdin)
    w, h = c["width"], c["height"]
    image = np.fromfile(c["image"], dtype=np.uint8).reshape(h, w, 4).astype(np.int64)
    plane = {k: np.fromfile(c[k], dtype=np.uint8).reshape(256, 256).astype(np.int64)
             for k in ("type", "heights", "shading")}
    palette = np.array(c["palette"], dtype=np.float64).reshape(256, 3)
    tile_colors = np.array(c["tile_colors"], dtype=np.int64)
    glow = np.array(c["glow"], dtype=np.int64)
    grade = Grade(c["grade"])
    cx, cy, cz, vfov = c["camera"]
    t = math.tan(vfov / 2.0)
    aspect = w / h

    def project(x, y, z):
        d = cy - y
        return (w / 2.0 + (x - cx) / (d * t * aspect) * w / 2.0,
                h / 2.0 + (z - cz) / (d * t) * h / 2.0)

    sx0, sy0, sx1, sy1 = c["skip"]
    tiles, pixels = [], []
    r = int(cy) + 1
    for tz in range(int(cz) - r, int(cz) + r):
        for tx in range(int(cx) - r, int(cx) + r):
            corners = [(tx + i, tz + j, plane["heights"][(tz + j) & 255, (tx + i) & 255] / 8.0)
                       for j in (0, 1) for i in (0, 1)]
            if plane["type"][tz & 255, tx & 255] == 0:
                continue  # the sea moves with its waves
            screen = [project(x, y, z) for x, z, y in corners]
            xs, ys = [p[0] for p in screen], [p[1] for p in screen]
            if min(xs[1] - xs[0], xs[3] - xs[2], ys[2] - ys[0], ys[3] - ys[1]) < 6:
                continue
            mean_y = sum(y for _, _, y in corners) / 4.0
            px, py = project(tx + 0.5, mean_y, tz + 0.5)
            px, py = int(math.floor(px)), int(math.floor(py))
            if not (0 <= px < w and 0 <= py < h) or (sx0 <= px < sx1 and sy0 <= py < sy1):
                continue
            tiles.append((tx & 255, tz & 255))
            pixels.append((px, py))
    if len(tiles) < 100:
        print(f"only {len(tiles)} tiles sampled")
        return 1
    tx = np.array([a for a, _ in tiles])
    tz = np.array([b for _, b in tiles])
    index = tile_colors[plane["type"][tz, tx]]
    src = palette[index] / 255.0
    shade = np.minimum(plane["shading"][tz, tx], 63).astype(np.float64)
    want = encode(grade.linear(src, shade, glow[index], 0.0))
    got = np.array([image[py, px, :3] for px, py in pixels])
    bad = np.argwhere(np.any(np.abs(got - np.round(want)) > 2, axis=1)).ravel()
    if bad.size:
        for i in bad[:10]:
            print(f"tile {tiles[i]} at pixel {pixels[i]}: {got[i].tolist()}, want {np.round(want[i]).tolist()}")
        print(f"{bad.size} of {len(tiles)} tiles differ")
        return 1
    print(f"ok: {len(tiles)} tiles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
