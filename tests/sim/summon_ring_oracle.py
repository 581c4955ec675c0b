#!/usr/bin/env python3
"""Oracle for the summon ring: node i of n stands at angle i * 2048 / n on a circle of radius 512,
(x + (sin >> 7), y - (cos >> 7)) in 16-bit arithmetic, with 4 nodes for model 25, 2 for model 16
and 8 for every other model. The sine and cosine come from the table the C++ build dumps, which
must also equal the tables rebuilt from their definitions.
Usage: summon_ring_oracle.py <path to summon_ring_oracle_dump> [--truncate]."""
import random
import subprocess
import sys

from trig_tables import COS, SIN


def ring_size(model):
    return 4 if model == 25 else (2 if model == 16 else 8)


def ring(x, y, model, sin, cos, truncate):
    n = ring_size(model)
    out = []
    for i in range(n):
        a = (i * 2048 // n) & 2047
        if truncate:  # the deliberate fault: 512 * sin / 65536 rounded toward zero
            sx, cy = int(512 * sin[a] / 65536), int(512 * cos[a] / 65536)
        else:
            sx, cy = sin[a] >> 7, cos[a] >> 7
        out.append(((x + sx) & 0xFFFF, (y - cy) & 0xFFFF))
    return out


def main():
    dump = sys.argv[1]
    truncate = "--truncate" in sys.argv[2:]
    rng = random.Random(40)
    cases = [(40000, 40000, 25), (40000, 40000, 16), (0, 0, 2), (65535, 100, 19), (300, 65400, 25)]
    models = [25, 16, 2, 19, 9, 0, 13]
    cases += [(rng.randrange(65536), rng.randrange(65536), rng.choice(models)) for _ in range(200)]
    text = "".join(f"{x} {y} {m}\n" for x, y, m in cases)
    out = subprocess.run([dump], input=text, capture_output=True, text=True, check=True).stdout
    sin, cos, rings = [None] * 2048, [None] * 2048, []
    for line in out.splitlines():
        head, _, rest = line.partition(" ")
        if head == "sin":
            i, v = map(int, rest.split())
            sin[i] = v
        elif head == "cos":
            i, v = map(int, rest.split())
            cos[i] = v
        elif head == "ring":
            points = rest.partition(":")[2].split()
            rings.append([tuple(map(int, p.split(","))) for p in points])
    if sin != SIN or cos != COS:
        sys.exit("oracle: the dumped tables differ from their definitions")
    if len(rings) != len(cases):
        sys.exit(f"oracle: {len(rings)} rings for {len(cases)} cases")
    bad = 0
    for (x, y, m), got in zip(cases, rings):
        want = ring(x, y, m, sin, cos, truncate)
        if got != want:
            bad += 1
            if bad <= 5:
                print(f"ring at ({x}, {y}) model {m}: got {got}, want {want}")
    if bad:
        sys.exit(f"oracle: {bad} of {len(cases)} rings differ")
    print(f"oracle: {len(cases)} rings agree")


main()
