#!/usr/bin/env python3
"""Oracle for the second game's terrain painting: a model of the autotiler, its two rectangle
markers, the cell painter, height smoothing, the road painter with its markers, set_cell_height
and the cave probe, written from their definitions. It runs random operations on random planes
and compares the planes, the terrain random word, the probe answers and the markers byte for byte
with what the C++ build leaves (terrain_paint_oracle_dump). The road runs once more with
RUV_NO_VN2_ROAD_STRIP_SEAM_CARRY set. Usage: terrain_paint_oracle.py <dump>."""
import math
import os
import random
import struct
import subprocess
import sys

# ---- Engine arithmetic ----------------------------------------------------------------------------

SIN = [math.floor(math.sin(2 * math.pi * i / 2048) * 65536 + 0.5) for i in range(2048)]
COS = [math.floor(math.cos(2 * math.pi * i / 2048) * 65536 + 0.5) for i in range(2048)]


def atan_entry(i):
    if i == 0:
        return 0
    if i == 256:
        return 256
    return math.trunc(math.atan(i / 256) * 1024 / math.pi)


ATAN = [atan_entry(i) for i in range(257)] + [0]


def atan2_2048(dx, dy):
    dx, dy = s16(dx), s16(dy)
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


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s8(v):
    v &= 0xFF
    return v - 0x100 if v & 0x80 else v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def trunc_mod(a, b):
    return a - trunc_div(a, b) * b


def idx(c, r):
    return ((r & 255) << 8) | (c & 255)


def height_at(plane, x, y):
    cx, fx, cy, fy = x >> 8, x & 0xFF, y >> 8, y & 0xFF

    def h(c, r):
        return plane[idx(c, r)]

    if (cx + cy) % 2 == 0:
        if fx > fy:
            return h(cx, cy) * 32 + (((h(cx + 1, cy) - h(cx, cy)) * fx + (h(cx + 1, cy + 1) - h(cx + 1, cy)) * fy) >> 3)
        return h(cx, cy) * 32 + (((h(cx + 1, cy + 1) - h(cx, cy + 1)) * fx + (h(cx, cy + 1) - h(cx, cy)) * fy) >> 3)
    if fx + fy <= 255:
        return h(cx, cy) * 32 + (((h(cx + 1, cy) - h(cx, cy)) * fx + (h(cx, cy + 1) - h(cx, cy)) * fy) >> 3)
    return h(cx, cy + 1) * 32 + (((h(cx + 1, cy + 1) - h(cx, cy + 1)) * fx
                                  + (h(cx + 1, cy) - h(cx + 1, cy + 1)) * (255 - fy)) >> 3)


# ---- The world's terrain ---------------------------------------------------------------------------


class World:
    def __init__(self, height, tile, shade, angle, ceil, night, rand16, corners, seam_carry):
        self.h, self.tile, self.shade, self.angle = height, tile, shade, angle
        self.ceil = ceil  # None without a ceiling plane
        self.night, self.rand, self.corners, self.seam_carry = night, rand16, corners, seam_carry
        self.markers = []
        self.probes = []


def shade_of(w, x, y):
    d = s8(w.h[idx(x - 1, y - 1)] - w.h[idx(x + 1, y + 1)])
    if d <= -5 or d >= 96:
        s = 28 + (d & 3)
    elif 9 <= d <= 95:
        s = 40 + (d & 7)
    else:
        s = 32 + d
    return 64 - s if w.night & 1 else s


def ceiling_sync(w, k):
    if w.ceil is None:
        return
    if w.h[k] < w.ceil[k]:
        w.angle[k] &= 0xF7
    else:
        w.ceil[k] = (w.h[k] - 1) & 255
        w.angle[k] |= 8


def sync_or_uncover(w, k):
    if w.ceil is None:
        w.angle[k] &= 0xF7
    else:
        ceiling_sync(w, k)


def kernel(w, x0, y0, cw, ch):
    for j in range(ch + 1):
        y = y0 - 1 + j
        for i in range(cw + 1):
            x = x0 - 1 + i
            k = idx(x, y)
            if w.tile[k] != 1:
                continue
            n = ((w.angle[idx(x, y)] & 7) * 343 + (w.angle[idx(x + 1, y)] & 7) * 49
                 + (w.angle[idx(x + 1, y + 1)] & 7) * 7 + (w.angle[idx(x, y + 1)] & 7))
            word = w.corners[n] if n < 2401 else 1  # a class-7 corner: no tile claims it
            t, code = word & 255, word >> 8
            w.tile[k] = t
            if t <= 7:
                w.rand = (w.rand * 9377 + 9439) & 0xFFFF
                w.angle[k] = (w.angle[k] & 0x87) | ((w.rand % 7) << 4)
            else:
                w.angle[k] = ((w.angle[k] & 0x87) + code) & 255
    for j in range(ch + 2):
        for i in range(cw + 2):
            x, y = x0 - 1 + i, y0 - 1 + j
            k = idx(x, y)
            w.shade[k] = shade_of(w, x, y)
            sync_or_uncover(w, k)


def mark_rect(w, x0, y0, x1, y1, keep_locked):
    cw, ch = (x1 - x0 + 1) & 255, (y1 - y0 + 1) & 255
    if cw and ch:
        for j in range(ch):
            for i in range(cw):
                x, y = x0 + i, y0 + j
                for k in (idx(x, y), idx(x - 1, y), idx(x - 1, y - 1), idx(x, y - 1)):
                    if not keep_locked or not w.angle[k] & 0x80:
                        w.tile[k] = 1
    kernel(w, x0, y0, cw, ch)


BASIN = {0, 37, 38, 44, 45, 46, 47, 81, 83, 104, 105, 109, 114, 116}


def set_cell_height(w, c, r, value, force):
    k = idx(c, r)
    w.h[k] = max(0, min(255, value))
    if force or w.tile[k] in BASIN:
        w.angle[k] = (w.angle[k] & 0xF8) | 1
    if value <= 0:
        around = [(-1, -1), (0, -1), (1, -1), (1, 0), (-1, 0), (-1, 1), (0, 1), (1, 1)]
        if not any(w.angle[idx(c + dx, r + dy)] & 7 in (2, 3, 5) for dx, dy in around):
            w.angle[k] &= 0xF0
    for kk in (idx(c, r), idx(c - 1, r), idx(c - 1, r - 1), idx(c, r - 1)):
        w.tile[kk] = 1
    kernel(w, c, r, 1, 1)


# ---- The painter -----------------------------------------------------------------------------------

BLOCKS = [
    "27:0 27:5 27:3 27:6 26:0 26:5 26:3 26:6", "10:0 10:5 10:3 10:6 10:0 10:5 10:3 10:6",
    "11:0 11:5 11:3 11:6 11:0 11:5 11:3 11:6", "12:0 12:5 12:3 12:6 12:0 12:5 12:3 12:6",
    "21:0 21:5 21:3 21:6 22:0 22:5 22:3 22:6", "0:0 0:0 0:0 0:0 24:0 24:5 24:3 24:6",
    "0:0 0:0 0:0 0:0 23:0 23:5 23:3 23:6", "0:0 0:0 0:0 0:0 25:0 25:5 25:3 25:6",
    "16:0 16:5 16:3 16:6 15:0 15:5 15:3 15:6", "16:0 16:5 16:3 16:6 15:0 15:5 15:3 15:6",
    "30:0 30:5 30:3 29:6 31:0 29:5 29:3 29:6", "30:0 30:5 30:3 30:6 29:0 29:5 29:3 29:6",
    "33:0 33:5 33:3 33:6 34:0 32:5 32:3 32:6", "33:0 33:5 33:3 33:6 32:0 32:5 32:3 32:6",
    "19:0 19:5 19:3 19:6 20:0 18:5 18:3 18:6", "19:0 19:5 19:3 19:6 18:0 18:5 18:3 18:6",
    "19:0 19:5 19:3 19:6 20:0 18:5 18:3 18:6", "33:0 33:5 33:3 33:6 32:0 32:5 32:3 32:6",
]
BLOCKS = [[tuple(int(v) for v in e.split(":")) for e in row.split()] for row in BLOCKS]
# type -> (block, how the next block is chosen: "flat", "parity" or None)
SHAPED = {10: (8, "flat"), 11: (10, "flat"), 12: (12, "flat"), 13: (14, "flat"), 14: (16, "flat"), 16: (0, None),
          17: (4, None), 18: (5, "parity"), 19: (6, "parity"), 20: (1, None), 21: (2, None), 22: (3, None)}


def classify(w, second, high, x, y, residue_fix=True):
    hs = [w.h[idx(x, y)], w.h[idx(x + 1, y)], w.h[idx(x + 1, y + 1)], w.h[idx(x, y + 1)]]
    a, d = hs[0], hs[3]
    g, M = 0, a
    for i in (1, 2, 3):
        if hs[i] > M:
            g, M = i, hs[i]
    if g == 0 and a == 0:
        g = high if residue_fix else 0
    if g != 0 and a != 0:
        s, k = a, 0
    else:
        s, k = 0, second
    for i in (1, 2):
        if i != g and hs[i] > s:
            s, k = hs[i], i
    if g != 3 and d > s:
        shape = g if M - d > 7 else {0: 7, 1: 4, 2: 6}.get(g, 0)
    elif M - s > 7:
        shape = g
    else:
        shape = {0: 4 if k == 1 else 7, 1: 5 if k == 2 else 4, 2: 6 if k == 3 else 5,
                 3: 7 if k == 0 else 6}.get(g, 0)
    flat = ((M - min(hs)) & 255) < 9
    return shape & 7, flat


def paint_cell_type(w, second, x, y, typ, high):
    k = idx(x, y)
    if typ <= 7:
        w.angle[k] = (w.angle[k] & 0xF0) | typ
        mark_rect(w, x, y, x, y, True)
        return
    if typ in (8, 9):
        w.tile[k] = typ
    elif typ == 15:
        w.tile[k] = 11
    elif typ in SHAPED and not (typ == 16 and w.tile[k] in (10, 11, 12)):
        shape, flat = classify(w, second, high, x, y)
        block, rule = SHAPED[typ]
        if (rule == "flat" and flat) or (rule == "parity" and (x + y) % 2 == 1):
            block += 1
        t, o = BLOCKS[block][shape]
        w.tile[k] = t
        w.angle[k] = (w.angle[k] & 0x8F) | (o << 4)
    w.angle[k] |= 0x80
    for kk in (idx(x, y), idx(x + 1, y), idx(x + 1, y + 1), idx(x, y + 1)):
        sync_or_uncover(w, kk)


# ---- Height smoothing ------------------------------------------------------------------------------


def fixed_tile(t):
    return 6 <= t <= 34


def retile_cell(w, x, y):
    i = y * 256 + x
    if (w.angle[i] & 7) == 0 or w.h[i] == 0:
        return
    if (i >= 257 and fixed_tile(w.tile[i - 257])) or (y != 0 and fixed_tile(w.tile[i - 256])) \
            or (i != 0 and fixed_tile(w.tile[i - 1])) or fixed_tile(w.tile[i]):
        return
    total, count = w.h[i], 1
    for off in (-257, -256, -255, -1, 1, 255, 256, 257):
        k = (i + off) & 0xFFFF
        if not fixed_tile(w.tile[k]):
            total += w.h[k]
            count += 1
    w.h[i] = total // count
    ceiling_sync(w, i)


def retile_rect_outline(w, cx, cy, hy, hx, t):
    if hy:
        for n in range(2 * hy):
            y = (cy - hy + n) & 255
            for j in range(t + 1):
                retile_cell(w, (cx - hx - t + j) & 255, y)
                retile_cell(w, (cx + hx + j) & 255, y)
    for n in range(((2 * hx) & 255) + 2 * t):
        x = (cx - hx - t + n) & 255
        for j in range(t + 1):
            retile_cell(w, x, (cy - hy - t + j) & 255)
            retile_cell(w, x, (cy + hy + j) & 255)


# ---- Roads -----------------------------------------------------------------------------------------


def road_cell(w, x, y):
    k = idx(x, y)
    top = w.h[k] + 30
    if not (w.tile[k] == 8 and w.tile[idx(x - 1, y)] == 8 and top >= w.h[idx(x - 1, y)]
            and top >= w.h[idx(x, y + 1)] and top >= w.h[idx(x, y - 1)]):
        w.h[k] = (w.h[k] + 48) & 255
    for kk in (idx(x, y), idx(x - 1, y), idx(x - 1, y - 1), idx(x, y - 1)):
        w.tile[kk] = 8
    for v in (y - 1, y, y + 1):
        for u in (x - 1, x, x + 1):
            kk = idx(u, v)
            w.shade[kk] = shade_of(w, u, v)
            sync_or_uncover(w, kk)


def after(w, x, y, k):
    if w.seam_carry:
        return (idx(x, y) + k) & 0xFFFF
    return idx(x + k, y)


def road_at(w, k):
    road_cell(w, k & 255, k >> 8)


def run_x(w, x, y, n):
    if n <= 0:
        return
    xs = (x + ((x + y) & 1)) & 255
    for k in range(n):
        w.angle[after(w, xs, y - 1, k)] |= 0x80
    for k in range(n):
        road_at(w, after(w, xs, y, k))
    for k in range(n):
        road_at(w, after(w, xs, y + 1, k))
    for k in range(n):
        w.angle[after(w, xs, y + 2, k)] |= 0x80


def run_y(w, x, y, n, c):
    if n >= 0:
        xs, rows = (x if x & 1 else x - 1) & 255, [y + i for i in range(n + c + 2)]
    else:
        xs, rows = x & 255, [y + 2 - i for i in range(2 - (n + c))]
    for r in rows:
        r &= 255
        w.angle[idx(xs - 1, r)] |= 0x80
        road_at(w, after(w, xs, r, 0))
        road_at(w, after(w, xs, r, 1))
        w.angle[after(w, xs, r, 2)] |= 0x80


def marker(w, x, y, ex, ey, state, n):
    top = max(w.h[idx(x, y)], w.h[idx(ex, ey)])
    w.markers.append(((x * 256) & 0xFFFF, (y * 256) & 0xFFFF, (top * 32) & 0xFFFF, top + 48, abs(n) & 0xFFFF, state))


def paint_road(w, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    if dx >= 129:
        dx -= 256
    if dx < -128:
        dx += 256
    if dy >= 129:
        dy -= 256
    if dy < -128:
        dy += 256
    if dx == 0 and dy == 0:
        return
    sx, sy = x1, y1
    if dx < 0:
        sx, sy, dx, dy = x2, y2, -dx, -dy

    def mk(x, y, state, n):
        marker(w, x, y, x2, y2, state, n)

    if dx > abs(dy):
        t = dx // 10 + 1
        L, r, q, rr = dx // t, dx % t, trunc_div(dy, t), trunc_mod(dy, t)
        V = 28 if q >= 0 else 27
        mk(sx, sy, 29, L + r)
        run_x(w, sx, sy, L + r)
        x = sx + L + r
        mk(x, sy, V, q + rr)
        run_y(w, x, sy, q, rr)
        y = sy + q + rr
        if dx < 10:
            return
        for _ in range(dx // 10):
            mk(x, y, 29, L)
            run_x(w, x, y, L)
            x += L
            mk(x, y, V, q)
            run_y(w, x, y, q, 0)
            y += q
        return
    n = abs(dy) // 10
    t = n + 1
    q, rr, L, r = trunc_div(dy, t), trunc_mod(dy, t), dx // t, dx % t
    V = 28 if q >= 0 else 27
    mk(sx, sy, V, q + rr)
    run_y(w, sx, sy, q, rr)
    y = sy + q + rr
    mk(sx, y, 29, L + r)
    run_x(w, sx, y, L + r)
    if n == 0:
        return
    x = sx + L + r
    for _ in range(n):
        mk(x, y, V, q)
        run_y(w, x, y, q, 0)
        y += q
        mk(x, y, 29, L)
        run_x(w, x, y, L)
        x += L


# ---- The cave probe --------------------------------------------------------------------------------


def unpack(p):
    return [p & 0xFFFF, (p >> 16) & 0xFFFF, (p >> 32) & 0xFFFF]


def move(p, heading, d):
    h = heading & 2047
    return [(p[0] + ((SIN[h] * d) >> 16)) & 0xFFFF, (p[1] - ((COS[h] * d) >> 16)) & 0xFFFF, p[2]]


def probe(w, a, b, frm, to, ignore):
    def cellof(p):
        return (p[1] & 0xFF00) | (p[0] >> 8)

    def floor(p):
        return height_at(w.h, p[0], p[1])

    def ceil(p):
        return height_at(w.ceil, p[0], p[1])

    def covered(p):
        return w.angle[cellof(p)] & 8

    f, t = unpack(frm), unpack(to)
    ok = in_cave = blocked = 0
    c, free = t, True
    if not ignore and w.tile[cellof(t)] == 8:
        in_cave = 1
        dx, dy, dz = s16(t[0] - f[0]), s16(t[1] - f[1]), s16(t[2] - f[2])
        d = math.isqrt(dx * dx + dy * dy)
        ln = math.isqrt(dx * dx + dy * dy + dz * dz)
        P = atan2_2048(f[2] - t[2], -d)
        H = atan2_2048(dx, dy)
        A, B = H & 0x600, (H + 512) & 0x600

        def step(s, K):
            if P & 0x7FF == 0:
                hor, ver = s, 0
            else:
                hor, ver = (COS[P & 2047] * s) >> 16, (SIN[P & 2047] * s) >> 16
            p = move(f, K, hor)
            p[2] = (f[2] - ver) & 0xFFFF
            return p

        S = ((512 - H % 512) * ln) >> 9
        c = step(S, A) if S else f
        if w.tile[cellof(c)] == 8:
            J = (H % 512) * ln // 512
            c = step(J, B) if J else f
            free = w.tile[cellof(c)] != 8
    if w.ceil is None:
        if free:
            return (1, c[0], c[1], c[2], 0, in_cave, 0)
        return (0, 0, 0, 0, 0, in_cave, 0)
    M = a + b
    ans, turn = c, 0
    if not (floor(c) + M < ceil(c) - 576 and not covered(c)):
        G = atan2_2048(c[0] - f[0], c[1] - f[1])
        taken = False
        for D, tw in zip((16, 32, 64, 112, 176, 256), (2, 5, 8, 11, 14, 17)):
            L = move(c, G - 512, D)
            R = move(c, G + 512, D)
            gl, gr = ceil(L) - floor(L), ceil(R) - floor(R)
            if gl > gr and not covered(L):
                if floor(L) + M <= ceil(L) - 384:
                    ans, turn, taken = L, -tw, True
                    break
            elif gr > gl and not covered(R):
                if floor(R) + M <= ceil(R) - 384:
                    ans, turn, taken = R, tw, True
                    break
        if not taken and not floor(c) + M <= ceil(c) - 384:
            free = False
    if free and not covered(ans):
        return (1, ans[0], ans[1], ans[2], turn & 0xFFFF, in_cave, 0)
    return (0, 0, 0, 0, 0, in_cave, 1)


# ---- Cases -----------------------------------------------------------------------------------------


def random_planes(rng, cave):
    kind = rng.randrange(3)
    if kind == 0:
        height = bytearray(rng.randrange(256) for _ in range(65536))
    else:
        a, b, c = rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5), rng.uniform(20, 200)
        noise = 3 if kind == 1 else 30
        height = bytearray(max(0, min(255, int(a * (i & 255) + b * (i >> 8) + c + rng.uniform(-noise, noise))))
                           for i in range(65536))
    tile = bytearray(rng.choice((0, 1, 1, 2, 8, 10, 20, 35, 40, 60, rng.randrange(256))) for _ in range(65536))
    shade = bytearray(rng.randrange(256) for _ in range(65536))
    classes = (0, 1, 2, 3, 4, 5, 6) + ((7,) if rng.random() < 0.5 else ())
    angle = bytearray(rng.choice(classes) | rng.choice((0, 8)) | (rng.randrange(8) << 4) | rng.choice((0, 0, 0x80))
                      for _ in range(65536))
    ceil = None
    if cave:
        ceil = bytearray(max(0, min(255, height[i] + rng.choice((-10, 0, 5, 20, 40, 80)) + rng.randrange(-3, 4)))
                         for i in range(65536))
    return height, tile, shade, angle, ceil


def random_ops(rng, cave):
    ops = []
    edge = lambda: rng.choice((0, 1, 254, 255, rng.randrange(256)))
    for _ in range(rng.randrange(20, 60)):
        op = rng.choice((1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 7, 8, 8, 8, 9))
        if op == 1:
            ops.append((1, edge(), edge(), rng.choice((1, 2, 3, 32, rng.randrange(1, 254))), rng.choice((1, 2, 5, 32))))
        elif op in (2, 3):
            x0, y0 = edge(), edge()
            ops.append((op, x0, y0, (x0 + rng.randrange(0, 12)) & 255, (y0 + rng.randrange(0, 12)) & 255))
        elif op == 4:
            typ = rng.choice(list(range(0, 24)) + [7, 16, 16, 18, 19, 30])
            ops.append((4, rng.randrange(256), edge(), edge(), typ, rng.randrange(8)))
        elif op == 5:
            ops.append((5, edge(), edge()))
        elif op == 6:
            ops.append((6, edge(), edge(), rng.randrange(0, 6), rng.choice((0, 3, 127, 128, 200)), rng.randrange(0, 3)))
        elif op == 7:
            x1, y1 = edge(), edge()
            x2 = rng.choice((x1, (x1 + rng.randrange(-40, 41)) & 255, rng.randrange(256)))
            y2 = rng.choice((y1, (y1 + rng.randrange(-40, 41)) & 255, rng.randrange(256)))
            ops.append((7, x1, y1, x2, y2))
        elif op == 8:
            fx, fy = rng.randrange(65536), rng.randrange(65536)
            tx = (fx + rng.choice((rng.randrange(-600, 601), 0, 256, -256, rng.randrange(65536)))) & 0xFFFF
            ty = (fy + rng.choice((rng.randrange(-600, 601), 0, 256))) & 0xFFFF
            fz, tz = rng.randrange(0, 9000), rng.randrange(0, 9000)
            frm = fx | fy << 16 | fz << 32
            to = tx | ty << 16 | tz << 32
            ops.append((8, rng.choice((0, 100, 356)), rng.choice((0, 256)), frm, to, rng.choice((0, 0, 1))))
        else:
            ops.append((9, edge(), edge(), rng.choice((-5, 0, 1, 100, 254, 255, 300)), rng.randrange(2)))
    return ops


def encode(case):
    cave, night, rand16, planes, ops = case
    height, tile, shade, angle, ceil = planes
    out = bytearray(struct.pack("<BBH", 1 if cave else 0, night, rand16))
    out += height + tile + shade + angle + (ceil if cave else b"")
    out += struct.pack("<I", len(ops))
    for op in ops:
        if op[0] == 8:
            out += struct.pack("<BiiQQB", *op)
        elif op[0] == 9:
            out += struct.pack("<BBBiB", *op)
        else:
            out += bytes(op)
    return out


def model(case, corners, seam_carry):
    cave, night, rand16, planes, ops = case
    height, tile, shade, angle, ceil = (None if p is None else bytearray(p) for p in planes)
    w = World(height, tile, shade, angle, ceil, night, rand16, corners, seam_carry)
    for op in ops:
        k, a = op[0], op[1:]
        if k == 1:
            kernel(w, a[0], a[1], a[2], a[3])
        elif k == 2:
            mark_rect(w, *a, True)
        elif k == 3:
            mark_rect(w, *a, False)
        elif k == 4:
            paint_cell_type(w, *a)
        elif k == 5:
            retile_cell(w, *a)
        elif k == 6:
            retile_rect_outline(w, *a)
        elif k == 7:
            paint_road(w, *a)
        elif k == 8:
            w.probes.append(probe(w, *a))
        else:
            set_cell_height(w, *a)
    out = bytearray(w.h + w.tile + w.shade + w.angle + (w.ceil if w.ceil is not None else b""))
    out += struct.pack("<HI", w.rand, len(w.probes))
    for p in w.probes:
        out += struct.pack("<HHHHHBB", *p)
    out += struct.pack("<I", len(w.markers))
    for m in w.markers:
        out += struct.pack("<HHHHHB", *m)
    return bytes(out)


def describe(case, want, got):
    cave = case[0]
    names = ["height", "tile", "shading", "angle"] + (["ceiling"] if cave else [])
    for i in range(min(len(want), len(got))):
        if want[i] != got[i]:
            if i < 65536 * len(names):
                plane, k = divmod(i, 65536)
                return f"{names[plane]} of cell ({k & 255}, {k >> 8}): model {want[i]}, build {got[i]}"
            return f"byte {i} after the planes: model {want[i]}, build {got[i]}"
    return f"lengths differ: model {len(want)}, build {len(got)}"


def main():
    dump = sys.argv[1]
    raw = subprocess.run([dump, "corners"], check=True, capture_output=True).stdout
    corners = list(struct.unpack("<2401H", raw))
    rng = random.Random(36110)
    cases = []
    for n in range(14):
        cave = n % 2 == 1
        cases.append((cave, rng.choice((0, 1, 2, 3)), rng.randrange(65536), random_planes(rng, cave), random_ops(rng, cave)))
    roads = []
    for n in range(4):  # roads only, with the seam carry on and off
        cave = n % 2 == 0
        ops = [(7, rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(12)]
        ops += [(7, 250, 10, 5, 10), (7, 250, 40, 5, 47), (7, 250, 80, 254, 60), (7, 3, 100, 3, 140)]
        roads.append((cave, 1, rng.randrange(65536), random_planes(rng, cave), ops))
    total_ops = 0
    for label, batch, env in (("mixed", cases, {}), ("roads", roads, {}),
                              ("roads without the seam carry", roads, {"RUV_NO_VN2_ROAD_STRIP_SEAM_CARRY": "1"})):
        blob = b"".join(encode(c) for c in batch)
        run = subprocess.run([dump], input=blob, capture_output=True, check=False, env={**os.environ, **env})
        if run.returncode != 0:
            sys.exit(f"{label}: dump failed ({run.returncode}): {run.stderr.decode()}")
        got = run.stdout
        pos = 0
        for n, case in enumerate(batch):
            want = model(case, corners, not env)
            if got[pos:pos + len(want)] != want:
                sys.exit(f"{label} case {n}: {describe(case, want, got[pos:pos + len(want)])}")
            pos += len(want)
            total_ops += len(case[4])
        if pos != len(got):
            sys.exit(f"{label}: {len(got) - pos} bytes left over")
    print(f"terrain painting agrees on {len(cases) + 2 * len(roads)} cases, {total_ops} operations")


if __name__ == "__main__":
    main()
