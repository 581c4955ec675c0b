#!/usr/bin/env python3
"""An independent model of the first-game lightning bolt over flat ground with nothing in its way:
the walk (steps of the flight vector until the ground or the end of its life), the trail of
8 x steps + 1 segments with its two bounded random walks (a draw from the bolt's random word per
walk while it lies inside its bound, the bound shrinking to c / 2 near the end), the base point
advancing by speed / 8 along the start heading and pitch, the sideways offset q x j at a right
angle, the segments' starting life (-1 below the bolt's slot, 0 above), the recorded line and the
payload at the end of the trail. In a full pool nothing is placed but the draws and the line are
the same. Checked against ruv_sim_bolt_trail_dump.

Usage: bolt_trail_oracle.py <ruv_sim_bolt_trail_dump> [seeds] [cases]
"""
import subprocess
import sys

from fireball_oracle import flight, i16, u16
from trig_tables import COS, SIN

GROUND = 3 * 32  # the dump's flat ground


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def model(x, y, z, speed, life, heading, pitch, rand, rand16):
    start = (x, y, z)
    steps = 0
    while True:
        steps += 1
        x, y, z = flight(x, y, z, heading, pitch, speed)
        if z < GROUND:
            break
        life -= 1
        if life < 0:
            break
    q = trunc_div(speed, 32)
    sx = sy = sz = 0
    if not -7 <= speed <= 7:
        s8 = trunc_div(speed, 8)
        p = pitch & 2047
        horizontal, vertical = s8, 0
        if p != 0:
            horizontal = (s8 * COS[p]) >> 16
            vertical = (s8 * SIN[p]) >> 16
        h = heading & 2047
        sx, sy, sz = (horizontal * SIN[h]) >> 16, -((horizontal * COS[h]) >> 16), -vertical
    mask = 0xFFFF if rand16 else 0xFFFFFFFF

    def draw(r):
        return (r * 9377 + 9439) & mask

    bx, by, bz = start
    point = start
    points = []
    j = k = 0
    a = (heading + 512) & 2047
    for c in range(8 * steps, -1, -1):
        points.append(point)
        bound = min(c // 2, 8)
        walks = []
        for v in (j, k):
            if v > bound:
                v -= 1
            elif v < -bound:
                v += 1
            else:
                rand = draw(rand)
                v = v - 1 if rand % 157 < 79 else v + 1
            walks.append(v)
        j, k = walks
        bx, by, bz = bx + sx, by + sy, bz + sz
        d = i16(q * j)
        point = (u16(bx + ((d * SIN[a]) >> 16)), u16(by - ((d * COS[a]) >> 16)), i16(bz + d))
    end = (point[0], point[1], i16(bz + q * j))
    return points, rand, end


def check(block, where):
    head = block[0].split()
    x, y, z, speed, life, heading, pitch, rand, bolt, rand16 = map(int, head)
    segs = [list(map(int, l.split()[1:])) for l in block[1:] if l.startswith("SEG ")]
    payload = [list(map(int, l.split()[1:])) for l in block[1:] if l.startswith("PAYLOAD ")]
    end_line = [list(map(int, l.split()[1:])) for l in block[1:] if l.startswith("END ")][0]
    got_rand, full, ex, ey, ez, owner, finished = end_line
    points, want_rand, end = model(x, y, z, speed, life, heading, pitch, rand, rand16)
    if got_rand != want_rand:
        sys.exit(f"{where}: bolt random word {got_rand}, model {want_rand}")
    if (ex, ey, ez) != end:
        sys.exit(f"{where}: line ends at {(ex, ey, ez)}, model {end}")
    if owner != 65000 or finished != 1:
        sys.exit(f"{where}: line owner {owner}, bolt finished {finished}")
    if full:
        if segs or payload:
            sys.exit(f"{where}: a full pool placed {len(segs)} segments and {len(payload)} payloads")
        return len(points)
    if len(segs) != len(points):
        sys.exit(f"{where}: {len(segs)} segments, model {len(points)}")
    for i, (seg, p) in enumerate(zip(segs, points)):
        slot, sx, sy, sz, seg_life = seg
        if (sx, sy, sz) != p:
            sys.exit(f"{where}: segment {i} at {(sx, sy, sz)}, model {p}")
        if seg_life != (-1 if slot < bolt else 0):
            sys.exit(f"{where}: segment {i} in slot {slot} (bolt {bolt}) starts with life {seg_life}")
    if payload != [list(end)]:
        sys.exit(f"{where}: payload {payload}, model {list(end)}")
    return len(points)


def main():
    dump = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    total = segments = 0
    for seed in range(seeds):
        out = subprocess.run([dump, str(seed), str(cases)], check=True, capture_output=True, text=True).stdout
        for block in out.split("CASE ")[1:]:
            lines = block.splitlines()
            segments += check(lines, f"seed {seed} case {lines[0]}")
            total += 1
    if total != seeds * cases:
        sys.exit(f"oracle: {total} cases read, {seeds * cases} expected")
    print(f"bolt trail oracle: {total} bolts, {segments} trail points agree")


if __name__ == "__main__":
    main()
