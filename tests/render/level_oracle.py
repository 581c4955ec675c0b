#!/usr/bin/python3
"""Independent models of the level upload's CPU work, written from its description with numpy.

Usage:
  level_oracle.py shore TYPES FIELD        the 1024 x 1024 shore field of a 65,536-byte type plane
  level_oracle.py blur IN OUT h|v          one sky blur pass over 256 x 256 RGBA
  level_oracle.py sky INDICES PALETTE OUT  the sky image: indices through a palette of four bytes
                                           an entry, blurred along rows, then along columns
  level_oracle.py cull GRID CX CZ RADIUS RESULT
                                           the culled index list; RESULT holds nine (start, count)
                                           u32 pairs, then the u32 indices
Compares the program's result with the model; prints one summary line; exits 1 on a
disagreement.
"""
import math
import sys

import numpy as np


def round_half_away(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


def shore(types_path, field_path):
    land = np.fromfile(types_path, dtype=np.uint8).reshape(256, 256) != 0
    got = np.fromfile(field_path, dtype=np.uint8).reshape(1024, 1024)
    sub = (np.arange(4) + 0.5) / 4.0
    best = np.full((256, 256, 4, 4), np.inf)  # [y, x, j, k]
    for dy in range(-3, 4):
        for dx in range(-3, 4):
            # near[y, x]: the tile (x + dx, y + dy), wrapped, is land.
            near = np.roll(np.roll(land, -dy, axis=0), -dx, axis=1)
            qx = np.clip(sub, dx, dx + 1) - sub
            qy = np.clip(sub, dy, dy + 1) - sub
            d = np.sqrt(qy[:, None] ** 2 + qx[None, :] ** 2)
            best = np.where(near[:, :, None, None], np.minimum(best, d[None, None]), best)
    value = np.where(np.isfinite(best), round_half_away(np.minimum(best, 2.5) / 2.5 * 255.0), 255.0)
    want = np.clip(value, 0, 255).astype(np.uint8).transpose(0, 2, 1, 3).reshape(1024, 1024)
    bad = np.count_nonzero(want != got)
    print(f"shore: {bad} of {want.size} texels differ")
    return bad == 0


def blur(in_path, out_path, direction):
    src = np.fromfile(in_path, dtype=np.uint8).reshape(256, 256, 4).astype(np.float64)
    got = np.fromfile(out_path, dtype=np.uint8).reshape(256, 256, 4).astype(np.int64)
    axis = 1 if direction == "h" else 0
    total = np.zeros((256, 256, 3))
    for k in range(-3, 4):
        total += math.exp(-k * k / 2.0) * np.roll(src[:, :, :3], -k, axis=axis)
    value = total / 2.5059502
    want = np.clip(round_half_away(value), 0, 255).astype(np.int64)
    near_half = np.abs(value - np.floor(value) - 0.5) < 1e-3
    diff = np.abs(want - got[:, :, :3])
    bad = np.count_nonzero((diff > 1) | ((diff == 1) & ~near_half)) + np.count_nonzero(got[:, :, 3] != 255)
    allowed = np.count_nonzero((diff == 1) & near_half)
    print(f"blur {direction}: {bad} bad texels, {allowed} off by one where a sum lands on a half")
    return bad == 0


def blur_pass(src, axis):
    total = np.zeros(src.shape)
    for k in range(-3, 4):
        total += math.exp(-k * k / 2.0) * np.roll(src, -k, axis=axis)
    value = total / 2.5059502
    return np.clip(round_half_away(value), 0, 255), np.abs(value - np.floor(value) - 0.5) < 1e-3


def window(mask, axis):
    """Where any of the seven taps along the axis is set."""
    out = np.zeros(mask.shape, dtype=bool)
    for k in range(-3, 4):
        out |= np.roll(mask, -k, axis=axis)
    return out


def sky(indices_path, palette_path, out_path):
    indices = np.fromfile(indices_path, dtype=np.uint8).reshape(256, 256)
    palette = np.fromfile(palette_path, dtype=np.uint8).reshape(256, 4)
    got = np.fromfile(out_path, dtype=np.uint8).reshape(256, 256, 4).astype(np.int64)
    image = palette[indices][:, :, :3].astype(np.float64)
    across, half1 = blur_pass(image, 1)
    both, half2 = blur_pass(across, 0)
    # A sum on a half may round either way; the second pass carries such a pixel's step.
    loose = half2 | window(half1, 0)
    diff = np.abs(both.astype(np.int64) - got[:, :, :3])
    bad = np.count_nonzero((diff > 1) | ((diff == 1) & ~loose)) + np.count_nonzero(got[:, :, 3] != 255)
    allowed = np.count_nonzero((diff == 1) & loose)
    print(f"sky: {bad} bad texels, {allowed} off by one where a sum lands on a half")
    return bad == 0


def cull(grid, cx, cz, radius, result_path):
    data = np.fromfile(result_path, dtype=np.uint32)
    ranges = data[:18].reshape(9, 2)
    got = data[18:]
    a = grid
    k = min(a // 2, math.ceil(radius) + 1)
    n = min(a, 2 * k + 1)
    ccx, ccz = cx + 0.5, cz + 0.5
    regions = [[] for _ in range(9)]
    for z in range(cz - k, cz - k + n):
        for x in range(cx - k, cx - k + n):
            px = min(max(ccx, x), x + 1) - ccx
            pz = min(max(ccz, z), z + 1) - ccz
            if px * px + pz * pz > radius * radius:
                continue
            xm, zm = x % a, z % a
            r0 = xm + zm * (a + 1)
            s0 = r0 + a + 1
            t = (xm + zm) % 2
            regions[x // a + 3 * (z // a) + 4] += [r0, s0 + 1 - t, r0 + 1, r0 + t, s0, s0 + 1]
    want_ranges = []
    start = 0
    for r in regions:
        want_ranges.append((start, len(r)))
        start += len(r)
    want = np.array([i for r in regions for i in r], dtype=np.uint32)
    same = [tuple(r) for r in ranges.tolist()] == want_ranges and np.array_equal(want, got)
    print(f"cull: {len(want) // 6} cells, ranges {want_ranges}, {'equal' if same else 'DIFFERENT'}")
    return same


def main():
    kind = sys.argv[1]
    if kind == "shore":
        ok = shore(sys.argv[2], sys.argv[3])
    elif kind == "blur":
        ok = blur(sys.argv[2], sys.argv[3], sys.argv[4])
    elif kind == "sky":
        ok = sky(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        ok = cull(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6])
    sys.exit(0 if ok else 1)


main()
