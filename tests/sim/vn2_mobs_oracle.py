#!/usr/bin/env python3
"""Oracle for the second game's creature movement step (advance_vn2_mob with its step probe,
footprint probe, turn and fallback headings), computed from its definition and compared field for
field with what the C++ build prints (vn2_mobs_oracle_dump) over random planes, tiles and creatures.
Usage: vn2_mobs_oracle.py <path to vn2_mobs_oracle_dump>."""
import random
import struct
import subprocess
import sys

from trig_tables import COS, SIN, corner, height_at, s16

ALL = 0xFFFFFFFF

# Terrain class barred by each tile id 0..34 (None: every creature may enter); above 34, class 23.
TILE_CLASS = [0, 1, 2, 3, 4, 5, 23, 23, 8, 9, 20, 21, 22, None, None] + [10] * 6 + [17, 17, 18, 17, 19, 16, 19] + [10] * 7
assert len(TILE_CLASS) == 35


def tile_mask(tile):
    cls = TILE_CLASS[tile] if tile < 35 else 23
    return ALL if cls is None else ALL & ~(1 << cls)


# Creature type rows 59..106: pass mask, turn rate, clearance, fall step, slope limit, type flags.
TYPES = [
    (0xFFFFFFFF, 56, 0, -4, 256, 0),  # row 59
    (0xFFFFFFFF, 22, 0, -4, 256, 0),  # row 60
    (0xFFFFFFFF, 113, 0, -4, 256, 0),  # row 61
    (0xFFFFFFFF, 17, 0, -4, 256, 0),  # row 62
    (0xFFFFFFFF, 11, 0, -4, 256, 0),  # row 63
    (0xFFFFFFFF, 5, 0, -4, 256, 0),  # row 64
    (0xFFFFFFFF, 0, 0, -4, 256, 0),  # row 65
    (0xFFFFFEFF, 256, 256, -16, 256, 0),  # row 66
    (0xFFFFFFFF, 256, 128, -4, 256, 0),  # row 67
    (0xFFFFFFFF, 56, 512, -16, 256, 0),  # row 68
    (0xFFF080FE, 22, 0, -256, 15, 0),  # row 69
    (0xFFFFFFFF, 22, 512, -4, 70, 0),  # row 70
    (0xFFFFFFFF, 34, 0, -4, 30, 1),  # row 71
    (0xFFFFFFFF, 22, 512, -4, 70, 1),  # row 72
    (0xFFFFFFFF, 113, 51, -32, 20, 1),  # row 73
    (0xFFF080FE, 34, 0, -64, 20, 1),  # row 74
    (0xFFF080FE, 22, 0, -128, 20, 1),  # row 75
    (0xFFF080FE, 56, 0, -64, 20, 1),  # row 76
    (0x00000001, 22, 0, -32, 20, 1),  # row 77
    (0xFFF080FE, 22, 0, -128, 20, 1),  # row 78
    (0xFFFFFFFF, 56, 0, -25, 80, 1),  # row 79
    (0xFFF080FE, 22, 0, -128, 20, 1),  # row 80
    (0xFFF080FE, 22, 0, -128, 20, 1),  # row 81
    (0xFFFFFFFF, 45, 0, -4, 60, 1),  # row 82
    (0x00020000, 22, 0, -256, 20, 1),  # row 83
    (0xFFFFFFFF, 68, 256, -8, 70, 17),  # row 84
    (0xFFF080FE, 45, 0, -128, 20, 1),  # row 85
    (0xFFF080FE, 22, 0, -128, 20, 7),  # row 86
    (0xFFF080FE, 1024, 0, 0, 20, 1),  # row 87
    (0xFFFFFFFF, 113, 51, -8, 20, 1),  # row 88
    (0xFFF080FE, 227, 0, -128, 20, 0),  # row 89
    (0xFFFFFFFF, 256, 0, 0, 50, 5),  # row 90
    (0xFFFFFFFF, 256, 0, 0, 20, 5),  # row 91
    (0xFFFFFFFF, 113, 0, -32, 20, 5),  # row 92
    (0x00000001, 113, 0, -256, 20, 5),  # row 93
    (0x00000001, 256, 0, -256, 20, 5),  # row 94
    (0xFFFFFFFF, 170, 0, -256, 512, 5),  # row 95
    (0xFFFFFFFF, 1024, 0, 0, 341, 5),  # row 96
    (0xFFF080FE, 22, 0, -512, 170, 7),  # row 97
    (0xFFF080FE, 45, 0, -256, 20, 9),  # row 98
    (0xFFF080FE, 91, 0, -256, 20, 1),  # row 99
    (0xFFFFFEFE, 22, 0, -256, 15, 9),  # row 100
    (0xFFFFFEFE, 22, 0, -256, 15, 9),  # row 101
    (0xFFF080FE, 170, 0, -256, 20, 7),  # row 102
    (0xFFF080FE, 22, 0, -512, 20, 7),  # row 103
    (0xFFFFFEFF, 256, 256, -8, 256, 0),  # row 104
    (0xFFFFFFFF, 5, 0, -128, 20, 7),  # row 105
    (0xFFFFFFFF, 17, 0, -4, 256, 0),  # row 106
]
assert len(TYPES) == 48


def type_row(row):
    if 59 <= row <= 106:
        return TYPES[row - 59]
    if 108 <= row <= 155:
        return TYPES[row - 108]
    return (0, 0, 0, 0, 0, 0)  # rows 107 and 156








def cell_slope(h, x, y):
    r, c = y >> 8, x >> 8
    c00, c10, c01, c11 = corner(h, r, c), corner(h, r, c + 1), corner(h, r + 1, c), corner(h, r + 1, c + 1)
    return max(abs((c00 + c01) - (c10 + c11)), abs((c00 + c10) - (c01 + c11)))


def cell(x, y):
    return (y & 0xFF00) | (x >> 8)


def trunc_div(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


class World:
    def __init__(self, height, tiles, angle, ceiling, flyers):
        self.h, self.t, self.a, self.c, self.flyers = height, tiles, angle, ceiling, flyers


def footprint_blocked(w, m, x, y):
    mask, _, clearance, _, _, _ = type_row(m["row"])
    reach = max(m["f80"], m["f82"])
    heading = m["f30"] % 2048
    dx, dy = trunc_div(SIN[heading], 256), trunc_div(COS[heading], 256)
    walked = 0
    while walked <= reach:
        if mask | tile_mask(w.t[cell(x, y)]) != ALL:
            return True
        if w.c is not None:
            if w.a[cell(x, y)] & 8:
                return True
            if height_at(w.c, x, y) < height_at(w.h, x, y) + clearance + m["f84"]:
                return True
        x, y = (x + dx) & 0xFFFF, (y - dy) & 0xFFFF
        walked += 256
    return False


def step_probe(w, m, force):
    _, _, clearance, fall, slope_limit, _ = type_row(m["row"])
    x, y, z, v = m["x"], m["y"], m["z"], m["f126"]
    h = height_at(w.h, x, y)
    nz = z + fall if z > h else z
    if nz <= h + clearance:
        nz = h + clearance
    nz = s16(nz)
    a = m["f30"] % 2048
    nx, ny = x, y
    if v:
        nx, ny = (x + ((SIN[a] * v) >> 16)) & 0xFFFF, (y - ((COS[a] * v) >> 16)) & 0xFFFF
    blocked = False
    if force or (x >> 8, y >> 8) != (nx >> 8, ny >> 8):
        blocked = footprint_blocked(w, m, nx, ny) or cell_slope(w.h, nx, ny) >= slope_limit
    if blocked and w.flyers == 1 and w.c is None and z - h >= 256:
        blocked = max(nz, z) - height_at(w.h, nx, ny) < 128
    return nx, ny, nz, blocked


def turn_to(m, p, rate):
    m["x"], m["y"], m["z"] = p[0], p[1], p[2]
    c, d = m["f30"], m["f34"]
    if c == d:
        return
    g = (c - d) % 2048
    amount = min(rate, min(g, 2048 - g))
    diff = d % 2048 - c % 2048
    if diff > 1024:
        diff -= 2048
    elif diff < -1024:
        diff += 2048
    m["f30"] = (c + (1 if diff > 0 else -1) * amount) % 2048


def advance(w, m):
    """Returns the outcome; updates m (x, y, z, f30, blocked, life, counter)."""
    if m["skip"]:
        return 4
    _, rate, _, _, _, type_flags = type_row(m["row"])
    p = step_probe(w, m, False)
    same = (p[0] >> 8, p[1] >> 8) == (m["x"] >> 8, m["y"] >> 8)
    if same or not p[3]:
        turn_to(m, p, rate)
        m["blocked"] = 0
        return 1 if same else 2
    m["blocked"] = 1
    old = m["f30"]
    for turn in (341, -341, 1024):
        m["f30"] = (old + turn) % 2048
        p = step_probe(w, m, True)
        if not p[3]:
            turn_to(m, p, rate)
            return 3
    if type_flags & 1 or w.t[cell(m["x"], m["y"])] == 0:
        m["life"] = -1
    if m["life"] == -1 and m["counter"]:
        m["counter"] -= 1
    return 4


def run(dump, rng, cave, flyers, count):
    height = bytearray(rng.choice((20, 40, 60, 90)) + rng.randrange(-12, 12) for _ in range(65536))
    for _ in range(3000):  # ridges and pits
        height[rng.randrange(65536)] = rng.randrange(256)
    tiles = bytes(rng.choice((2, 2, 2, 3, 0, 0, 8, 13, 14, 17, 20, 24, 26, 40)) for _ in range(65536))
    angle = bytes(rng.choice((2, 2, 2, 10)) for _ in range(65536))
    ceiling = bytes(min(255, height[i] + rng.choice((0, 10, 40, 120))) for i in range(65536)) if cave else None
    w = World(height, tiles, angle, ceiling, flyers)
    records = []
    for _ in range(count):
        x, y = rng.randrange(65536), rng.randrange(65536)
        if rng.random() < 0.5:  # near a cell border
            x = (x & 0xFF00) | rng.choice((0, 1, 254, 255))
        row = rng.choice(list(range(59, 108)) + [rng.randrange(108, 157)])
        z = s16(height_at(height, x, y) + rng.choice((-50, 0, 1, 60, 255, 256, 300, 800, 2000)))
        f30, f34 = rng.randrange(2048), rng.randrange(2048)
        if rng.random() < 0.1:
            f34 = (f30 + rng.choice((1024, -1024, 0))) % 2048
        speed = rng.choice((0, 16, 100, 256, 300, 700, -100, 32767, -32768))
        size = rng.choice((0, 100, 256, 600, 1500))
        records.append(dict(x=x, y=y, z=z, f30=f30, f34=f34, f126=speed, row=row, skip=int(rng.random() < 0.05),
                            f80=size, f82=rng.choice((size, 300)), f84=rng.choice((0, 100, 700))))
    blob = bytearray((1 if cave else 0, flyers)) + height + tiles + angle + (ceiling or b"")
    blob += struct.pack("<I", len(records))
    for m in records:
        blob += struct.pack("<HHhHHhBBHHH", m["x"], m["y"], m["z"], m["f30"], m["f34"], m["f126"], m["row"], m["skip"],
                            m["f80"], m["f82"], m["f84"])
    out = subprocess.run([dump], input=bytes(blob), capture_output=True, check=True).stdout.decode()
    lines = out.splitlines()
    if len(lines) != len(records):
        sys.exit(f"expected {len(records)} lines, got {len(lines)}")
    bad = 0
    outcomes = [0] * 5
    for m, line in zip(records, lines):
        start = dict(m)
        m.update(blocked=0, life=100, counter=1)
        outcome = advance(w, m)
        outcomes[outcome] += 1
        want = (outcome, m["x"], m["y"], m["z"], m["f30"], m["blocked"], m["life"], m["counter"])
        got = tuple(int(v) for v in line.split())
        if got != want:
            bad += 1
            if bad <= 10:
                print(f"creature {start}: got {got}, want {want}")
    print(f"cave {int(cave)} flyers {flyers}: {len(records) - bad}/{len(records)} agree; outcomes 1-4: {outcomes[1:]}")
    return bad == 0 and all(outcomes[1:])


def main():
    rng = random.Random(33)
    ok = True
    for cave, flyers in ((False, 0), (False, 1), (True, 0)):
        ok = run(sys.argv[1], rng, cave, flyers, 5000) and ok
    if not ok:
        sys.exit(1)


main()
