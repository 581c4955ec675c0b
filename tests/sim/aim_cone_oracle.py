#!/usr/bin/env python3
"""An independent model of the second game's aim cone score and turn rule, in 64-bit integers.

Cone score of a point against an aim query: the heading gap (the shorter way) to the point must not
exceed the yaw limit; the horizontal distance (integer root) must not exceed 5120 and the pitch gap
must not exceed the pitch limit; the score is the sum of four squared terms, each a 64-bit product
of the distance with a 16.16 cosine or four times a sine, shifted right 16 before squaring.

Turn rule: no change when equal; the gap is the shorter way; with the half-turn fix the direction is
the sign of the plain difference of the reduced values folded into -1024..1024, and without it
(RUV_NO_TURN_TIE set) +1 when the forward gap is at most 1024.

Runs the dump twice (fix on, and RUV_NO_TURN_TIE set) and compares every line.

Usage: aim_cone_oracle.py <ruv_sim_aim_cone_dump> [seed] [cases]
"""
import math
import os
import subprocess
import sys

from trig_tables import COS, SIN, atan2_2048, s16

MASK64 = (1 << 64) - 1


def i64(v):
    v &= MASK64
    return v - (1 << 64) if v >> 63 else v


def shr16(v):
    # Arithmetic shift of a 64-bit signed product.
    return i64(v) >> 16


def short_gap(a):
    a &= 2047
    return min(a, 2048 - a)


def cone(qx, qy, qz, heading, pitch, x, y, z, ly, lp):
    dx, dy = s16(x - qx), s16(y - qy)
    dyaw = short_gap(heading - atan2_2048(dx, dy))
    if dyaw > ly:
        return 0, 0
    hd = math.isqrt(dx * dx + dy * dy)
    dpitch = short_gap(pitch - atan2_2048(s16(qz - z), s16(-hd)))
    if hd > 5120 or dpitch > lp:
        return 0, 0
    terms = [shr16(hd * COS[dyaw]), shr16(4 * hd * SIN[dyaw]), shr16(hd * COS[dpitch]), shr16(4 * hd * SIN[dpitch])]
    return 1, i64(sum(t * t for t in terms))


def turn(c, t, limit, tie_fix):
    if c == t:
        return c
    d = (c - t) & 2047
    d = min(d, 2048 - d)
    if tie_fix:
        e = (t & 2047) - (c & 2047)
        if abs(e) > 1024:
            e += -2048 if e > 0 else 2048
        direction = (e > 0) - (e < 0)
    else:
        direction = 1 if ((t - c) & 2047) <= 1024 else -1
    return c + direction * min(d, limit)


def run(dump, seed, cases, tie_fix):
    env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
    if not tie_fix:
        env["RUV_NO_TURN_TIE"] = "1"
    out = subprocess.run([dump, str(seed), str(cases)], check=True, capture_output=True, text=True, env=env).stdout
    scored = ok = half_turns = 0
    for line in out.splitlines():
        f = line.split()
        v = list(map(int, f[1:]))
        if f[0] == "S":
            want = cone(*v[:10])
            if tuple(v[10:]) != want:
                sys.exit(f"error: cone mismatch: {line!r}, model {want}")
            scored += 1
            ok += want[0]
        elif f[0] == "T":
            c, t, limit, got = v
            want = turn(c, t, limit, tie_fix)
            if got != want:
                sys.exit(f"error: turn mismatch (tie fix {tie_fix}): {line!r}, model {want}")
            half_turns += ((c - t) & 2047) == 1024
        else:
            sys.exit(f"error: unknown line {line!r}")
    if scored != cases or ok < cases // 20 or half_turns < cases // 10:
        sys.exit(f"error: too few cases: {scored} scored, {ok} inside, {half_turns} half turns")
    return scored, ok, half_turns


def main():
    dump = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 4511
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 40000
    for tie_fix in (True, False):
        scored, ok, half = run(dump, seed, cases, tie_fix)
        print(f"note: tie fix {tie_fix}: {scored} points ({ok} inside the cone), {cases} turns, {half} half turns agree")


if __name__ == "__main__":
    main()
