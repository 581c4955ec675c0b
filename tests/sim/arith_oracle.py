#!/usr/bin/env python3
"""Oracle for the engine arithmetic: computes the tables and the results of atan2_2048, isqrt and
isqrt_distance_3d from their definitions and compares them with the values that the C++ build
prints (arith_oracle_dump). Usage: arith_oracle.py <path to arith_oracle_dump>."""
import itertools
import math
import random
import subprocess
import sys

import trig_tables
from trig_tables import COS, SIN

# ---- Tables, from their definitions -------------------------------------------------------------


ATAN = trig_tables.ATAN + [0]
SEEDS = [min(math.isqrt(2 ** (k + 1)), 65535) for k in range(32)]

# Documented entries.
assert SIN[1] == 201 and SIN[512] == 65536 and SIN[1024] == 0 and SIN[1536] == -65536
assert COS[0] == 65536 and COS[1] == 65536 and COS[2] == 65535 and COS[512] == 0
assert SEEDS[:8] == [1, 2, 2, 4, 5, 8, 11, 16] and SEEDS[-1] == 65535

# ---- Routines, from their definitions -----------------------------------------------------------


def atan2_2048(dx, dy):
    if dx == 0 and dy == 0:
        return 0
    A, B = abs(dx), abs(dy)

    def t(n, d):
        return ATAN[(256 * n) // d]

    if dx >= 0 and dy >= 0:
        return 1024 - t(dx, dy) if dx < dy else 512 + t(dy, dx)
    if dx >= 0:
        return t(dx, B) if dx < B else 512 - t(B, dx)
    if dy >= 0:
        return 1024 + t(A, dy) if A < dy else 1536 - t(dy, A)
    return 2048 - t(A, B) if B > A else 1536 + t(B, A)


def true_heading(dx, dy):
    # Heading 0 toward -y, 512 toward +x: the angle from -y turning toward +x.
    return (math.atan2(dx, -dy) * 1024 / math.pi) % 2048


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def unpack(p):
    return s16(p), s16(p >> 16), s16(p >> 32)


def pack(x, y, z):
    return (x & 0xFFFF) | (y & 0xFFFF) << 16 | (z & 0xFFFF) << 32


def distance(a, b):
    ax, ay, az = unpack(a)
    bx, by, bz = unpack(b)
    dx, dy, dz = s16(bx - ax), s16(by - ay), bz - az
    return math.isqrt((dx * dx + dy * dy + dz * dz) & 0xFFFFFFFF)


# ---- Inputs -------------------------------------------------------------------------------------

rng = random.Random(20261214)

isqrt_inputs = list(range(0, 1 << 17))
for k in range(1, 65536):
    isqrt_inputs += [k * k - 1, k * k, k * k + 1]
for j in range(32):
    isqrt_inputs += [(1 << j) - 1, 1 << j, (1 << j) + 1]
isqrt_inputs += [0xFFFFFFFE, 0xFFFFFFFF]
isqrt_inputs += [rng.getrandbits(32) for _ in range(100000)]
isqrt_inputs = [v for v in isqrt_inputs if 0 <= v <= 0xFFFFFFFF]

edges = [-32768, -32767, -32766, -1000, -257, -256, -255, -2, -1, 0, 1, 2, 255, 256, 257, 1000, 32766, 32767]
atan2_inputs = list(itertools.product(range(-128, 128), repeat=2))
atan2_inputs += list(itertools.product(edges, repeat=2))
atan2_inputs += [(rng.randint(-32768, 32767), rng.randint(-32768, 32767)) for _ in range(100000)]
atan2_inputs += [(rng.randint(-300, 300), rng.randint(-32768, 32767)) for _ in range(20000)]

coords = [-32768, -1, 0, 1, 32767]
dist_inputs = [(pack(*a), pack(*b)) for a in itertools.product(coords, repeat=3) for b in itertools.product(coords, repeat=3)]
dist_inputs += [(pack(-36, 0, 0), pack(36, 0, 0))]
dist_inputs += [(rng.getrandbits(48), rng.getrandbits(48)) for _ in range(100000)]
# Bits 48-63 do not belong to a position.
dist_inputs += [(rng.getrandbits(64), rng.getrandbits(64)) for _ in range(1000)]

# ---- Run the build's values and compare ---------------------------------------------------------


def block(name, items):
    return f"{name} {len(items)}\n" + "\n".join(" ".join(str(v) for v in (it if isinstance(it, tuple) else (it,))) for it in items) + "\n"


stdin = block("atan2", atan2_inputs) + block("isqrt", isqrt_inputs) + block("dist", dist_inputs)
run = subprocess.run([sys.argv[1]], input=stdin.encode(), capture_output=True, check=False)
if run.returncode != 0:
    sys.exit(f"dump program failed ({run.returncode}): {run.stderr.decode(errors='replace')}")
lines = {line.split(" ", 1)[0]: [int(v) for v in line.split()[1:]] for line in run.stdout.decode().splitlines()}

failures = 0


def compare(name, got, want, inputs=None):
    global failures
    if len(got) != len(want):
        print(f"{name}: {len(got)} values, want {len(want)}")
        failures += 1
        return 0
    bad = [i for i, (g, w) in enumerate(zip(got, want)) if g != w]
    for i in bad[:10]:
        where = f" for {inputs[i]}" if inputs else f" at {i}"
        print(f"{name}{where}: got {got[i]}, want {want[i]}")
    failures += len(bad)
    return len(want) - len(bad)


summary = []
summary.append(f"sin {compare('sin', lines.get('sin', []), SIN)}/{len(SIN)}")
summary.append(f"cos {compare('cos', lines.get('cos', []), COS)}/{len(COS)}")
summary.append(f"atan {compare('atan', lines.get('atan', []), ATAN)}/{len(ATAN)}")
summary.append(f"seeds {compare('seeds', lines.get('seeds', []), SEEDS)}/{len(SEEDS)}")
want_atan2 = [atan2_2048(dx, dy) for dx, dy in atan2_inputs]
summary.append(f"atan2_2048 {compare('atan2_2048', lines.get('atan2', []), want_atan2, atan2_inputs)}/{len(atan2_inputs)}")
want_isqrt = [math.isqrt(v) for v in isqrt_inputs]
summary.append(f"isqrt {compare('isqrt', lines.get('isqrt', []), want_isqrt, isqrt_inputs)}/{len(isqrt_inputs)}")
want_dist = [distance(a, b) for a, b in dist_inputs]
summary.append(f"isqrt_distance_3d {compare('isqrt_distance_3d', lines.get('dist', []), want_dist, dist_inputs)}/{len(dist_inputs)}")

# The table arctangent stays within a few units of the true heading (index truncation: at most
# 1.3 units; table truncation: under 1 unit), in every quadrant.
worst = 0.0
for (dx, dy), h in zip(atan2_inputs, want_atan2):
    if (dx, dy) != (0, 0):
        diff = abs(h - true_heading(dx, dy)) % 2048
        worst = max(worst, min(diff, 2048 - diff))
if worst > 2.5:
    print(f"atan2_2048 strays {worst:.2f} units from the true heading")
    failures += 1

print("agree: " + ", ".join(summary) + f"; atan2 within {worst:.2f} units of the true heading")
sys.exit(1 if failures else 0)
