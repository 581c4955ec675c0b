#!/usr/bin/env python3
"""An independent model of two seat rules, checked against ruv_sim_seat_scatter_dump:
- the scatter of a seat that lands dead keeping its spells: per owned token three steps of the
  LCG r' = r * 9377 + 9439 (mod 2^32) from one word (the vaskel's, a 16-bit value in a world of
  16-bit entity words, or the world's 32-bit word); offset ((s1 & 511) - 256, (s2 & 511) - 256),
  jar timer s3 mod 90 + 200, the word replaced by s3 (in full, also in the 16-bit world);
- the duel tether term: distance floor(sqrt(dx^2 + dy^2 + dz^2)) (32-bit wrapping sum), reach 5120
  without a spell table, pull (d - rest) / 8 truncated toward zero and clamped to -120..120,
  heading atan2_2048(dx, dy); the tether breaks when its token ran out, the partner died or d is
  not below the reach.

Usage: seat_scatter_oracle.py <ruv_sim_seat_scatter_dump> [seeds] [cases]
"""
import math
import subprocess
import sys

from trig_tables import atan2_2048

M32 = 0xFFFFFFFF


def step(r):
    return (r * 9377 + 9439) & M32


def scatter(word, count):
    out = []
    for _ in range(count):
        s1 = step(word)
        s2 = step(s1)
        s3 = step(s2)
        word = s3
        out.append(((s1 & 511) - 256, (s2 & 511) - 256, s3 % 90 + 200))
    return out


def tether(rest, dx, dy, dz, alive, running):
    d2 = (dx * dx + dy * dy + dz * dz) & M32
    d = math.isqrt(d2)
    if not (running and alive and d < 5120):
        return None
    q = abs(d - rest) // 8
    pull = q if d >= rest else -q
    return atan2_2048(dx, dy), max(-120, min(120, pull))


def main():
    dump = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    jars = pulls = breaks = 0
    forms = set()
    for seed in range(seeds):
        out = subprocess.run([dump, str(seed), str(cases)], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            t = line.split()
            if t[0] == "scatter":
                form, word, count = int(t[1]), int(t[2]), int(t[3])
                got = [tuple(int(v) for v in t[4 + 3 * i: 7 + 3 * i]) for i in range(count)]
                want = scatter(word, count)
                if got != want or len(t) != 4 + 3 * count:
                    sys.exit(f"seed {seed}: {line!r}: model says {want}")
                jars += count
                forms.add(form)
            else:
                rest, dx, dy, dz, alive, running = (int(v) for v in t[1:7])
                want = tether(rest, dx, dy, dz, alive, running)
                got = None if t[7] == "break" else (int(t[7]), int(t[8]))
                if got != want:
                    sys.exit(f"seed {seed}: {line!r}: model says {want}")
                if want is None:
                    breaks += 1
                else:
                    pulls += 1
    if forms != {16, 32} or pulls == 0 or breaks == 0:
        sys.exit("oracle: a form of the scatter, a pull or a break was never checked")
    print(f"{jars} jars agree (both word forms); {pulls} tether terms and {breaks} breaks agree")


if __name__ == "__main__":
    main()
