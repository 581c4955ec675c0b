"""The sine, cosine and arctangent tables of the simulation, rebuilt from their definitions for the
python oracles, and the fixed-point helpers the oracles share."""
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


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def atan2_2048(dx, dy):
    """Heading of (dx, dy): 0 toward -y, 512 toward +x; not reduced (2048 just west of -y)."""
    if dx == 0 and dy == 0:
        return 0
    a, b = abs(dx), abs(dy)

    def t(n, d):
        return ATAN[(256 * n) // d]

    if dx >= 0 and dy >= 0:
        return 1024 - t(dx, dy) if dx < dy else 512 + t(dy, dx)
    if dx >= 0:
        return t(dx, b) if dx < b else 512 - t(b, dx)
    if dy >= 0:
        return 1024 + t(a, dy) if a < dy else 1536 - t(dy, a)
    return 2048 - t(a, b) if b > a else 1536 + t(b, a)


def corner(h, r, c):
    return h[((r % 256) << 8) | (c % 256)]


def height_at(p, x, y):
    """The plane's height at (x, y): each cell split into two triangles by the parity of the cell."""
    cx, fx, cy, fy = x >> 8, x & 0xFF, y >> 8, y & 0xFF

    def hh(c, r):
        return corner(p, r, c)

    if (cx + cy) % 2 == 0:
        if fx > fy:
            return hh(cx, cy) * 32 + (((hh(cx + 1, cy) - hh(cx, cy)) * fx + (hh(cx + 1, cy + 1) - hh(cx + 1, cy)) * fy) >> 3)
        return hh(cx, cy) * 32 + (((hh(cx + 1, cy + 1) - hh(cx, cy + 1)) * fx + (hh(cx, cy + 1) - hh(cx, cy)) * fy) >> 3)
    if fx + fy <= 255:
        return hh(cx, cy) * 32 + (((hh(cx + 1, cy) - hh(cx, cy)) * fx + (hh(cx, cy + 1) - hh(cx, cy)) * fy) >> 3)
    return hh(cx, cy + 1) * 32 + (((hh(cx + 1, cy + 1) - hh(cx, cy + 1)) * fx
                                   + (hh(cx + 1, cy) - hh(cx + 1, cy + 1)) * (255 - fy)) >> 3)
