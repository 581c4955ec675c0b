"""The sine, cosine and arctangent tables of the simulation, rebuilt from their definitions for the
python oracles."""
import math
import sys


def round_nearest(v, what):
    # math.sin/cos are accurate to an ulp or two; make sure that cannot decide a rounding.
    frac = v - math.floor(v)
    if abs(frac - 0.5) < 1e-6:
        sys.exit(f"oracle: {what} = {v!r} is too close to a rounding boundary to decide in double precision")
    return math.floor(v + 0.5)


# 16.16 sine and cosine of 2048 steps a turn.
SIN = [round_nearest(math.sin(2 * math.pi * i / 2048) * 65536, f"sin[{i}]") for i in range(2048)]
COS = [round_nearest(math.cos(2 * math.pi * i / 2048) * 65536, f"cos[{i}]") for i in range(2048)]


def atan_entry(i):
    if i == 0:
        return 0
    if i == 256:
        return 256  # atan(1) = pi/4 exactly: an eighth of a turn
    v = math.atan(i / 256) * 1024 / math.pi
    if min(v - math.floor(v), math.ceil(v) - v) < 1e-6:
        sys.exit(f"oracle: atan[{i}] = {v!r} is too close to an integer to decide in double precision")
    return math.trunc(v)


ATAN = [atan_entry(i) for i in range(257)]
