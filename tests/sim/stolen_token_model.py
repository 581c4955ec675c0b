#!/usr/bin/env python3
"""Model of a stolen second-game spell token's walk step (the arc while its counter is below 6,
then homing on the thief's target), written from the description of the step with the sine tables
of trig_tables. Runs random cases through stolen_token_dump and compares position for position.
Usage: stolen_token_model.py <path to stolen_token_dump>."""
import math
import random
import subprocess
import sys

from trig_tables import COS, SIN, atan2_2048, s16

SPELL = 4  # the dump's token is of spell 4: a dropped token lies in state 3 * 4 + 1






def high16(a, b):
    return ((a * b) & 0xFFFFFFFF) >> 16


def offset_by_heading(pos, heading, pitch, length):
    x, y, z = pos
    if length == 0:
        return pos
    h, p = heading & 0x7FF, pitch & 0x7FF
    c, d = length, 0
    if p:
        c = s32(length * COS[p]) >> 16
        d = high16(length, SIN[p])
    return (s16(x + high16(c, SIN[h])), s16(y - high16(c, COS[h])), s16(z - d))


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v >= 0x80000000 else v


def pitch_between_points(a, b):
    """Pitch from point a to point b: x difference wrapped to 16 bits, y difference plain."""
    dx = s16(b[0] - a[0])
    dy = (b[1] & 0xFFFF) - (a[1] & 0xFFFF)
    h = math.isqrt((dx * dx + dy * dy) & 0xFFFFFFFF)
    return atan2_2048(s16(a[2] - b[2]), s16(-h)) & 2047


def step(case):
    ground, x, y, z, k, rx, ry, rz, ryaw, rpitch, target, tx, ty, tz, theading = case
    if k < 6:  # the arc from the thief's pose
        a = (rpitch - 16 * k) & 2047
        reach, drop = (384, 0) if a == 0 else ((COS[a] * 384) >> 16, (SIN[a] * 384) >> 16)
        yaw = ryaw & 2047
        nx = (rx + ((SIN[yaw] * reach) >> 16)) & 0xFFFF
        ny = (ry - ((reach * COS[yaw]) >> 16)) & 0xFFFF
        return (nx, ny, s16(rz - drop), 78, k + 1, 0 if target == 1 else 3)
    prey = 0 if target == 1 else 3
    if target != 0:  # missing, dead or hidden: the token falls where it is
        return (x, y, z, 3 * SPELL + 1, k + 1, 0)
    px, py, _ = offset_by_heading((s16(tx), s16(ty), tz), theading, 0, 384)
    heading = atan2_2048(s16(px - x), s16(py - y))
    pitch = pitch_between_points((x, y, z), (px, py, tz))
    nx, ny, nz = offset_by_heading((s16(x), s16(y), z), heading, pitch, s16(32 * k - 160))
    h = ground * 32  # flat terrain
    if nz >= h + 64:
        return (nx & 0xFFFF, ny & 0xFFFF, nz, 78, k + 1, prey)
    return (nx & 0xFFFF, ny & 0xFFFF, h, 3 * SPELL + 1, k + 1, 0)


def main():
    dump = sys.argv[1]
    rng = random.Random(24)
    cases = []
    for _ in range(4000):
        ground = rng.choice([0, 3, 40])
        tz = rng.randint(-200, 3000)
        cases.append((ground, rng.randint(2000, 63000), rng.randint(2000, 63000), rng.randint(-300, 4000),
                      rng.randint(0, 7) if rng.random() < 0.5 else rng.randint(8, 40), rng.randint(0, 65535), rng.randint(0, 65535), rng.randint(-1000, 6000),
                      rng.randint(0, 2047), rng.randint(0, 2047), rng.choice([0, 0, 0, 0, 1, 2, 3]),
                      rng.randint(2000, 63000), rng.randint(2000, 63000), tz, rng.randint(0, 2047)))
    # Edges: a level arc (pitch 16 k), counters 5 and 6, a token sitting on the target's point.
    cases.append((0, 5000, 5000, 0, 3, 9000, 9000, 500, 0, 48, 0, 20000, 20000, 0, 0))
    cases.append((0, 5000, 5000, 0, 5, 9000, 9000, 500, 1024, 80, 0, 20000, 20000, 0, 0))
    cases.append((0, 5000, 5000, 900, 6, 9000, 9000, 500, 1024, 80, 0, 20000, 20000, 0, 0))
    cases.append((0, 20000, 19616, 900, 9, 9000, 9000, 500, 0, 0, 0, 20000, 20000, 0, 0))
    data = "".join(" ".join(str(v) for v in c) + "\n" for c in cases).encode()
    out = subprocess.run([dump], input=data, capture_output=True, check=True).stdout.decode().splitlines()
    if len(out) != len(cases):
        sys.exit(f"dump printed {len(out)} lines for {len(cases)} cases")
    bad = 0
    arcs = homing = dropped = 0
    for case, line in zip(cases, out):
        got = tuple(int(v) for v in line.split())
        want = step(case)
        if got != want:
            bad += 1
            if bad <= 10:
                print(f"case {case}: dump {got}, model {want}")
        if case[4] < 6:
            arcs += 1
        else:
            homing += 1
            dropped += want[3] != 78
    if bad:
        sys.exit(f"{bad} of {len(cases)} cases differ")
    print(f"{len(cases)} cases agree ({arcs} on the arc, {homing} homing, {dropped} of them dropped)")


if __name__ == "__main__":
    main()
