#!/usr/bin/env python3
"""Oracle for the terrain height: computes the height under a point of a height plane from the
two-triangle split as the game defines it, and compares it with terrain_height_at as the C++ build
prints it (terrain_oracle_dump) on random planes and points. Usage: terrain_oracle.py <dump>."""
import random
import struct
import subprocess
import sys


def height(plane, x, y):
    cx, fx, cy, fy = x >> 8, x & 0xFF, y >> 8, y & 0xFF

    def h(c, r):
        return plane[((r % 256) << 8) | (c % 256)]

    if (cx + cy) % 2 == 0:  # diagonal from the cell's corner (0, 0) to (1, 1)
        if fx > fy:
            return h(cx, cy) * 32 + (((h(cx + 1, cy) - h(cx, cy)) * fx + (h(cx + 1, cy + 1) - h(cx + 1, cy)) * fy) >> 3)
        return h(cx, cy) * 32 + (((h(cx + 1, cy + 1) - h(cx, cy + 1)) * fx + (h(cx, cy + 1) - h(cx, cy)) * fy) >> 3)
    # diagonal from (1, 0) to (0, 1)
    if fx + fy <= 255:
        return h(cx, cy) * 32 + (((h(cx + 1, cy) - h(cx, cy)) * fx + (h(cx, cy + 1) - h(cx, cy)) * fy) >> 3)
    return h(cx, cy + 1) * 32 + (((h(cx + 1, cy + 1) - h(cx, cy + 1)) * fx
                                  + (h(cx + 1, cy) - h(cx + 1, cy + 1)) * (255 - fy)) >> 3)


def main():
    rng = random.Random(20240515)
    planes = [
        bytes(rng.randrange(256) for _ in range(65536)),
        bytes(rng.randrange(201) for _ in range(65536)),
        bytes(255 if ((i & 255) + (i >> 8)) % 2 else 0 for i in range(65536)),  # checkerboard
        bytes(rng.choice((0, 1, 254, 255)) for _ in range(65536)),
    ]
    for _ in range(4):  # random planes: tilted with noise
        a, b, c = rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(0, 255)
        planes.append(bytes(max(0, min(255, int(a * (i & 255) + b * (i >> 8) + c + rng.uniform(-20, 20))))
                            for i in range(65536)))
    fractions = (0, 1, 127, 128, 129, 254, 255)
    edge_cells = (0, 1, 254, 255)
    blob = bytearray()
    cases = []
    for plane in planes:
        points = [(rng.randrange(65536), rng.randrange(65536)) for _ in range(3000)]
        points += [(c * 256 + fx, r * 256 + fy) for c in edge_cells for r in edge_cells for fx in fractions
                   for fy in fractions]
        cases.append((plane, points))
        blob += plane + struct.pack("<I", len(points))
        for x, y in points:
            blob += struct.pack("<HH", x, y)
    out = subprocess.run([sys.argv[1]], input=bytes(blob), capture_output=True, check=True).stdout.decode()
    lines = out.splitlines()
    if len(lines) != len(cases):
        sys.exit(f"expected {len(cases)} lines, got {len(lines)}")
    total = 0
    for k, ((plane, points), line) in enumerate(zip(cases, lines)):
        got = [int(v) for v in line.split()]
        if len(got) != len(points):
            sys.exit(f"plane {k}: expected {len(points)} heights, got {len(got)}")
        for (x, y), g in zip(points, got):
            want = height(plane, x, y)
            if g != want:
                sys.exit(f"plane {k}: height at ({x:#06x}, {y:#06x}) is {g}, expected {want}")
        total += len(points)
    print(f"{total} heights on {len(cases)} planes agree")


if __name__ == "__main__":
    main()
