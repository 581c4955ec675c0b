#!/usr/bin/env python3
"""An independent model of the water ambusher's lead offset.

A seat target: its mount's velocity (vx, vy), v the integer square root of vx^2 + vy^2, v' = 80
when v is 0, else the larger of v and 80; the offset is (vx * 768 / v', vy * 768 / v'), divisions
truncating toward zero. An entity target: its speed clamped to -80..80; 0 gives no offset;
otherwise k = c * 768 / 80 and the offset is (sine(h) * k / 65536, -cosine(h) * k / 65536) with the
16.16 tables, truncating toward zero.

Usage: m28_lead_oracle.py <ruv_sim_m28_lead_dump> [seed] [cases]
"""
import math
import subprocess
import sys

from trig_tables import COS, SIN


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def seat_offset(vx, vy):
    v = math.isqrt(vx * vx + vy * vy)
    d = 80 if v == 0 else max(v, 80)
    return tdiv(vx * 768, d), tdiv(vy * 768, d)


def entity_offset(speed, heading):
    c = max(-80, min(80, speed))
    if c == 0:
        return 0, 0
    k = tdiv(c * 768, 80)
    return tdiv(SIN[heading] * k, 65536), tdiv(-COS[heading] * k, 65536)


def main():
    dump = sys.argv[1]
    seed = sys.argv[2] if len(sys.argv) > 2 else "4137"
    cases = sys.argv[3] if len(sys.argv) > 3 else "20000"
    out = subprocess.run([dump, seed, cases], check=True, capture_output=True, text=True).stdout.splitlines()
    bad = 0
    for line in out:
        f = line.split()
        if f[0] == "S":
            vx, vy, dx, dy = map(int, f[1:])
            want = seat_offset(vx, vy)
        else:
            speed, heading, dx, dy = map(int, f[1:])
            want = entity_offset(speed, heading)
        if (dx, dy) != want:
            bad += 1
            if bad <= 10:
                print(f"mismatch: {line} expected {want}")
    if len(out) != 2 * int(cases):
        print(f"expected {2 * int(cases)} lines, got {len(out)}")
        return 1
    print(f"{len(out)} cases, {bad} mismatches")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
