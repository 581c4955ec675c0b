#!/usr/bin/env python3
"""Oracle for the ground-probe solver: a brute-force model (every height 0..200 of a cell, the full
offset search, the weight-then-change scoring) with the terrain height of terrain_oracle.py, against
probe_thing_ground_cells as probe_oracle_dump prints it, on planted cases: reachable by one cell, by
several, by none (out of range), with fixed cells and at the map's last column and row.
Usage: probe_oracle.py <dump>."""
import os
import random
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terrain_oracle import height  # noqa: E402


def cells_under(x, y):
    cx, cy = x >> 8, y >> 8
    return [(cy % 256) << 8 | (cx % 256), (cy % 256) << 8 | ((cx + 1) % 256),
            ((cy + 1) % 256) << 8 | (cx % 256), ((cy + 1) % 256) << 8 | ((cx + 1) % 256)]


def solve_brute(plane, cell, a, d, x, y):
    """The cell's heights that put the ground at d form a run; the one nearest a is taken."""
    hits = []
    for v in range(201):
        plane[cell] = v
        if height(plane, x, y) == d:
            hits.append(v)
    if not hits:
        plane[cell] = a
        return False
    plane[cell] = min(max(a, hits[0]), hits[-1])
    return True


def offsets(n, budget):
    """Assignments of n offsets with absolute values summing to budget, in the order 0, -1, +1,
    -2, +2, ... for each cell in turn."""
    if n == 0:
        if budget == 0:
            yield []
        return
    for m in range(budget + 1):
        if n == 1 and m != budget:
            continue
        for off in ((0,) if m == 0 else (-m, m)):
            for rest in offsets(n - 1, budget - m):
                yield [off] + rest


def probe(plane, x, y, d, weights, fixed):
    """Returns (path, dirty); plane and fixed are updated."""
    if d == height(plane, x, y):
        return "grounded", 0
    cands = []
    for c in cells_under(x, y):
        if c in cands or c in fixed:
            continue
        s = plane[c]
        plane[c] = 0
        low = height(plane, x, y)
        plane[c] = 200
        high = height(plane, x, y)
        plane[c] = s
        if low != high:
            cands.append(c)
    if not cands:
        return "no candidate", 0
    saved = [plane[c] for c in cands]
    best = None

    def offer():
        nonlocal best
        hs = [plane[c] for c in cands]
        total = sum(weights.get(c, 0) for c, h, s in zip(cands, hs, saved) if h != s)
        change = sum(abs(h - s) for h, s in zip(hs, saved))
        if best is None or total < best[0] or (total == best[0] and change < best[1]):
            best = (total, change, hs)

    for i, c in enumerate(cands):
        if solve_brute(plane, c, saved[i], d, x, y):
            offer()
        plane[c] = saved[i]
    shift = (d - height(plane, x, y) + 16) >> 5
    if shift != 0:
        for c, s in zip(cands, saved):
            plane[c] = min(max(s + shift, 0), 200)
        if height(plane, x, y) == d:
            offer()
        for c, s in zip(cands, saved):
            plane[c] = s
    if best is not None:
        for c, h in zip(cands, best[2]):
            plane[c] = h
        fixed.update(cands)
        return "scored", 1
    sens = []
    for i, c in enumerate(cands):
        plane[c] = 0
        low = height(plane, x, y)
        plane[c] = 200
        high = height(plane, x, y)
        plane[c] = saved[i]
        sens.append((abs(low - high), c, i))
    pivot = min(sens)[2]
    others = [i for i in range(len(cands)) if i != pivot]
    for budget in range(1, 13):
        for offs in offsets(len(others), budget):
            vals = [saved[i] + o for i, o in zip(others, offs)]
            if any(v < 0 or v > 200 for v in vals):
                continue
            for i, v in zip(others, vals):
                plane[cands[i]] = v
            if solve_brute(plane, cands[pivot], saved[pivot], d, x, y):
                fixed.update(cands)
                return "searched", 1
            for i in others:
                plane[cands[i]] = saved[i]
    return "unreachable", 0


def main():
    rng = random.Random(46046)
    cases = []
    for n in range(1500):
        if n % 10 == 0:
            x = rng.choice((255 * 256 + rng.randrange(256), rng.randrange(65536)))
            y = rng.choice((255 * 256 + rng.randrange(256), rng.randrange(65536)))
        else:
            x, y = rng.randrange(65536), rng.randrange(65536)
        heights = [rng.choice((0, 200, rng.randrange(201), rng.randrange(201))) for _ in range(4)]
        if n % 7 == 0:
            heights = [heights[0]] * 4
        plane = dict(zip(cells_under(x, y), heights))
        kind = n % 5
        if kind == 0:  # out of reach
            d = rng.choice((6400 + rng.randrange(1, 400), -rng.randrange(1, 400)))
        elif kind == 1:  # anywhere in range
            d = rng.randrange(0, 6401)
        else:  # planted: some cells moved
            moved = dict(plane)
            for c in rng.sample(list(moved), rng.randrange(1, 5)):
                moved[c] = rng.randrange(201)
            d = height(moved, x, y)
        weights = [rng.choice((0, 1, 2, 1000, 1001)) for _ in range(4)]
        mask = rng.randrange(16) if n % 6 == 0 else 0
        cases.append((heights, x, y, d, weights, mask))
    blob = bytearray(struct.pack("<I", len(cases)))
    for heights, x, y, d, weights, mask in cases:
        blob += bytes(heights) + struct.pack("<HHh", x, y, d) + struct.pack("<4I", *weights) + bytes([mask])
    out = subprocess.run([sys.argv[1]], input=bytes(blob), capture_output=True, check=True).stdout.decode()
    lines = out.splitlines()
    if len(lines) != len(cases):
        sys.exit(f"expected {len(cases)} lines, got {len(lines)}")
    paths = {}
    for k, ((heights, x, y, d, weights, mask), line) in enumerate(zip(cases, lines)):
        cells = cells_under(x, y)
        plane = dict(zip(cells, heights))
        wmap = {}
        for c, w in zip(cells, weights):
            if w:
                wmap[c] = wmap.get(c, 0) + w
        fixed = {c for i, c in enumerate(cells) if (mask >> i) & 1}
        path, dirty = probe(plane, x, y, d, wmap, fixed)
        paths[path] = paths.get(path, 0) + 1
        want_mask = sum(1 << i for i, c in enumerate(cells) if c in fixed)
        want = [plane[c] for c in cells] + [want_mask, dirty]
        got = [int(v) for v in line.split()]
        if got != want:
            sys.exit(f"case {k} ({path}): x={x:#06x} y={y:#06x} d={d} heights={heights} weights={weights} "
                     f"mask={mask}: got {got}, expected {want}")
    print(f"{len(cases)} probe cases agree: " + ", ".join(f"{p} {n}" for p, n in sorted(paths.items())))
    for p in ("scored", "searched", "unreachable"):
        if paths.get(p, 0) == 0:
            sys.exit(f"no case took the path '{p}'")


if __name__ == "__main__":
    main()
