#!/usr/bin/env python3
"""Oracle for the first game's terrain queries (cell slope, diagonal slope, footprint range, type
mask, the two-leg line-of-sight probe) and one creature step (steer_toward with its turn), computed from their definitions and
compared with what the C++ build prints (mobs_oracle_dump) over random planes. Usage:
mobs_oracle.py <path to mobs_oracle_dump>."""
import math
import random
import struct
import subprocess
import sys

from trig_tables import COS, SIN, atan2_2048, corner, height_at, s16




MASKS = ([0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x800000, 0x800000, 0x100, 0x200, 0x100000, 0x200000, 0x400000, 0, 0]
         + [0x400] * 6 + [0x20000, 0x20000, 0x40000, 0x20000, 0x80000, 0x10000, 0x80000] + [0x400] * 7)
assert len(MASKS) == 35

ALL, GROUND = 0xFFFFFFFF, 0xFFF080FE
# Per row: terrain mask, turn rate, clearance, floor, descent, max slope.
ROWS = [
    (ALL, 56, 1792, 0, -4, 256), (ALL, 22, 1792, 0, -4, 256), (ALL, 113, 1792, 0, -4, 256),
    (ALL, 17, 1792, 0, -4, 256), (ALL, 11, 1792, 0, -4, 256), (ALL, 5, 1792, 0, -4, 256),
    (ALL, 0, 1792, 0, -4, 256), (0xFFFFFEFF, 256, 1024, 128, -4, 256), (ALL, 256, 768, 128, -4, 256),
    (ALL, 56, 1536, 512, -16, 256), (GROUND, 22, 256, 0, -256, 15), (ALL, 22, 1792, 512, -4, 70),
    (ALL, 34, 0, 0, -4, 30), (ALL, 22, 1280, 512, -4, 70), (ALL, 113, 1792, 51, -32, 20),
    (GROUND, 34, 256, 0, -64, 20), (GROUND, 22, 256, 0, -128, 20), (GROUND, 56, 256, 0, -64, 20),
    (0x1, 22, 256, 0, -32, 20), (GROUND, 22, 256, 0, -128, 20), (ALL, 56, 1280, 0, -25, 80),
    (GROUND, 22, 256, 0, -128, 20), (GROUND, 22, 256, 0, -128, 20), (ALL, 45, 1792, 0, -4, 60),
    (0x20000, 22, 256, 0, -256, 20), (ALL, 68, 1792, 256, -8, 70),
] + [(ALL, 22, 256, 0, -128, 20)] * 4








def slope4(c00, c10, c01, c11):
    return max(abs((c00 + c01) - (c10 + c11)), abs((c00 + c10) - (c01 + c11)))


def cell_slope(h, x, y):
    r, c = y >> 8, x >> 8
    return slope4(corner(h, r, c), corner(h, r, c + 1), corner(h, r + 1, c), corner(h, r + 1, c + 1))


def diagonal_slope(h, x, y):
    r, c = y >> 8, x >> 8
    return slope4(corner(h, r - 1, c - 1), corner(h, r - 1, c + 1), corner(h, r + 1, c - 1), corner(h, r + 1, c + 1))


def footprint(h, x, y, w, d):
    r0 = ((y >> 8) - d // 2) % 256
    c0 = ((x >> 8) - w // 2) % 256
    if (r0 + c0) % 2:
        c0 = (c0 + 1) % 256
    corners = [corner(h, r0, c0), corner(h, r0, c0 + w), corner(h, r0 + d, c0 + w), corner(h, r0 + d, c0)]
    return max(corners) - min(corners)


def mask_at(t, x, y):
    tile = t[(y & 0xFF00) | (x >> 8)]
    return MASKS[tile] if tile < 35 else 0x800000


def blocked(t, x, y):
    return t[(y & 0xFF00) | (x >> 8)] == 8


def leg(point, length, heading, pitch):
    x, y, z = point
    q = heading % 2048
    if pitch == 0:
        return (x + ((length * SIN[q]) >> 16)) & 0xFFFF, (y - ((length * COS[q]) >> 16)) & 0xFFFF, z
    k = (length * COS[pitch]) >> 16
    return ((x + ((k * SIN[q]) >> 16)) & 0xFFFF, (y - ((k * COS[q]) >> 16)) & 0xFFFF,
            s16(z - ((length * SIN[pitch]) >> 16)))


def line_of_sight(t, a, b):
    if not blocked(t, b[0], b[1]):
        return 1, b
    dx, dy, dz = s16(b[0] - a[0]), s16(b[1] - a[1]), b[2] - a[2]
    flat = (dx * dx + dy * dy) & 0xFFFFFFFF
    h = atan2_2048(dx, dy)
    l3 = math.isqrt((flat + dz * dz) & 0xFFFFFFFF)
    l2 = math.isqrt(flat)
    p = atan2_2048(s16(a[2] - b[2]), s16(-l2)) % 2048
    q1 = h & ~511
    d1 = s16(((512 - (h & 511)) * l3) >> 9)
    d2 = s16(((h & 511) * l3) >> 9)
    p1 = leg(a, d1, q1, p)
    if not blocked(t, p1[0], p1[1]):
        return 1, p1
    p2 = leg(p1, d2, q1 + 512, p)
    return (0 if blocked(t, p2[0], p2[1]) else 1), p2


def turn(a, b, limit):
    if a == b:
        return 0
    d = (a - b) % 2048
    if d >= 1025:
        d = 2048 - d
    step = min(d, limit)
    diff = (b % 2048) - (a % 2048)
    if diff >= 1025:
        diff -= 2048
    elif diff <= -1025:
        diff += 2048
    return (diff > 0) - (diff < 0) and step * ((diff > 0) - (diff < 0))


def steer(h, t, x, y, z, heading, aim, speed, row):
    mask, rate, clearance, floor, descent, max_slope = ROWS[row]
    g = height_at(h, x, y)
    top, low = s16(g + clearance), s16(g + floor)
    nz = z
    if z > top:
        nz = s16(z + descent)
    elif z > low:
        nz = s16(z + int(descent / 4))
    nz = max(nz, low)
    for try_heading in (heading, (heading + 341) & 0xFFFF, (heading + 1707) & 0xFFFF, (heading % 2048) ^ 1024):
        nx, ny = x, y
        if speed:
            nx = (x + ((speed * SIN[try_heading % 2048]) >> 16)) & 0xFFFF
            ny = (y - ((speed * COS[try_heading % 2048]) >> 16)) & 0xFFFF
        if (nx >> 8, ny >> 8) != (x >> 8, y >> 8):
            if mask_at(t, nx, ny) & ~mask & 0xFFFFFFFF or cell_slope(h, nx, ny) >= max_slope:
                continue
        if try_heading != aim:
            try_heading = (try_heading + turn(try_heading, aim, rate)) % 2048
        return nx, ny, nz, try_heading, 100
    return x, y, z, (heading % 2048) ^ 1024, -1


def main():
    rng = random.Random(26)
    height = bytearray(65536)
    for i in range(65536):
        c, r = i & 255, i >> 8
        height[i] = max(0, min(255, int(40 + 30 * math.sin(c / 9) + 25 * math.cos(r / 7) + rng.uniform(-6, 6))))
    for _ in range(300):  # cliffs
        height[rng.randrange(65536)] = rng.randrange(256)
    types = bytes(rng.choice((3, 3, 3, 3, 2, 0, 8, 13, 20, 24, 40)) for _ in range(65536))
    records = []
    for _ in range(6000):
        x, y = rng.randrange(65536), rng.randrange(65536)
        if rng.random() < 0.2:  # near a cell border
            x = (x & 0xFF00) | rng.choice((0, 1, 254, 255))
        row = rng.randrange(30)
        z = s16(height_at(height, x, y) + rng.choice((-50, 0, 1, 60, 300, 800, 2000)))
        heading = rng.choice((rng.randrange(2048), rng.randrange(65536), 0, 1024))
        aim = rng.randrange(2048) if rng.random() < 0.8 else heading
        speed = rng.choice((0, 16, 100, 300, 700, -100))
        if rng.random() < 0.5:  # a probe end nearby
            bx, by = (x + rng.randint(-3000, 3000)) & 0xFFFF, (y + rng.randint(-3000, 3000)) & 0xFFFF
        else:
            bx, by = rng.randrange(65536), rng.randrange(65536)
        bz = rng.randint(-32768, 32767) if rng.random() < 0.1 else rng.randint(-500, 3000)
        records.append((x, y, z, heading, aim, speed, row, rng.randrange(8), rng.randrange(8), bx, by, bz))
    blob = bytearray(height) + types + struct.pack("<I", len(records))
    for (x, y, z, heading, aim, speed, row, w, d, bx, by, bz) in records:
        blob += struct.pack("<HHhHHhBBBBHHh", x, y, z, heading, aim, speed, row, w, d, 0, bx, by, bz)
    out = subprocess.run([sys.argv[1]], input=bytes(blob), capture_output=True, check=True).stdout.decode()
    lines = out.splitlines()
    if len(lines) != len(records):
        sys.exit(f"expected {len(records)} lines, got {len(lines)}")
    bad = 0
    moved = boxed = legs = 0
    for rec, line in zip(records, lines):
        x, y, z, heading, aim, speed, row, w, d, bx, by, bz = rec
        nx, ny, nz, nh, life = steer(height, types, x, y, z, heading, aim, speed, row)
        clear, point = line_of_sight(types, (x, y, z), (bx, by, bz))
        want = (cell_slope(height, x, y), diagonal_slope(height, x, y), footprint(height, x, y, w, d),
                mask_at(types, x, y), nx, ny, nz, nh, life, clear) + tuple(point)
        legs += point != (bx, by, bz)
        got = tuple(int(v) for v in line.split())
        if got != want:
            bad += 1
            if bad <= 10:
                print(f"record {rec}: got {got}, want {want}")
        moved += (nx, ny) != (x, y)
        boxed += life < 0
    print(f"{len(records) - bad}/{len(records)} agree ({moved} moved, {boxed} boxed in, {legs} probes on legs)")
    if bad or not moved or not boxed or not legs:
        sys.exit(1)


main()
