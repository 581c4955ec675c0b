#!/usr/bin/env python3
"""Oracle for the second game's flood/quake and volcano rise: a model of the deformation and
restoration passes (heights, the effect's random word, the diagonal shading, the smoothed height)
and of the volcano's set-up, rise, summit and trim, written from their definitions. It builds
uneven planes, runs the C++ handlers tick by tick (flood_oracle_dump) and compares the heights,
the window's shading, the random word, the floor, the band and the states after every tick.
Usage: flood_oracle.py <dump>."""
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terrain_oracle import height as ground_at  # noqa: E402
from trig_tables import COS, SIN, atan2_2048, s16  # noqa: E402

BASIN = {0, 37, 38, 44, 45, 46, 47, 81, 83, 104, 105, 109, 114, 116}


def idx(c, r):
    return ((r % 256) << 8) | (c % 256)


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def dist(x1, y1, x2, y2):
    dx, dy = s16(x2 - x1), s16(y2 - y1)
    return __import__("math").isqrt(dx * dx + dy * dy)


def along(x, y, h, r):
    h &= 2047
    return (x + ((SIN[h] * r) >> 16)) & 0xFFFF, (y - ((COS[h] * r) >> 16)) & 0xFFFF


def ring_ground(H, ex, ey, px, py):
    h = atan2_2048(s16(px - ex), s16(py - ey))
    sx, sy = along(ex, ey, h, 3840)
    return ground_at(H, sx, sy) >> 5


def shade(H, c, r, night):
    d = H[idx(c - 1, r - 1)] - H[idx(c + 1, r + 1)]
    if d <= -5:
        v = (d & 3) | 28
    elif d >= 9:
        v = (d & 7) | 40
    else:
        v = d + 32
    return (64 - v) & 0xFF if night else v & 0xFF


def smoothed(H, A, c, r):
    h = H[idx(c, r)]
    if A[idx(c, r)] & 7 == 0:
        return h
    ns = [H[idx(c + dc, r + dr)] for dr in (-1, 0, 1) for dc in (-1, 0, 1) if (dc, dr) != (0, 0)]
    m = sum(ns) >> 3
    lo, hi = min(ns + [h]), max(ns + [h])
    if h - lo >= 5:
        return m if h - lo > 10 else (m + h) >> 1
    if hi - h < 5:
        return h
    return m if hi - h > 10 else (m + h) >> 1


def window(cx, cy):
    for r in range(cy - 15, cy + 15):
        for c in range(cx - 15, cx + 15):
            yield c, r


class Flood:
    def __init__(self, H, T, x, y, life, rnd, night):
        self.H, self.T, self.x, self.y, self.night = H, T, x, y, night
        self.cx, self.cy = ((x + 128) >> 8) & 255, ((y + 128) >> 8) & 255
        self.f70, self.f71, self.f26, self.life, self.z, self.f44, self.rand = 72, 0, 0, life, 0, 0, rnd
        self.done = False
        self.shade_known = set()  # window cells whose shading this tick the model fixes

    def deform(self):
        self.f26 = s16(self.f26 - 1)
        if self.f26 < 1:
            self.f71 = 3
            return
        steps, H = self.f26, self.H
        for c, r in window(self.cx, self.cy):
            px, py = (c * 256) & 0xFFFF, (r * 256) & 0xFFFF
            C = dist(self.x, self.y, px, py)
            if C >= 3840:
                continue
            if C >= 2304:
                D = ring_ground(H, self.x, self.y, px, py)
                if D > self.f44:
                    self.f44 = D
                w = (COS[((C - 2304) * 2) // 3] + 65536) >> 1
                t = D - ((w * (D - self.z - 64)) >> 16)
            else:
                k = 512 + (2304 * 512 - 512 * C) // 2304
                t = self.z + 64 - ((4194304 - 64 * SIN[k]) >> 16)
            old = H[idx(c, r)]
            H[idx(c, r)] = min(255, max(1, old + tdiv(t - old, steps)))
        shades = {(c, r): shade(H, c, r, self.night) for c, r in window(self.cx, self.cy)}
        # Step 5 retiles the window after shading it: its shading is the painter's then.
        self.shade_known = {} if steps == 5 else shades
        for dc, dr in ((-1, -1), (0, -1), (-1, 0), (0, 0)):
            i = idx(self.cx + dc, self.cy + dr)
            H[i] -= H[i] // steps
            if steps != 5:
                self.shade_known[(self.cx + dc, self.cy + dr)] = (32 + tdiv(-31 if self.night else 31, steps)) & 0xFF

    def restore_step(self, A):
        if self.life % 4 != 0:
            return
        self.f26 = s16(self.f26 - 1)
        if self.f26 <= 0:
            self.f71 = 2
            return
        steps, H = self.f26, self.H
        for c, r in window(self.cx, self.cy):
            px, py = (c * 256) & 0xFFFF, (r * 256) & 0xFFFF
            C = dist(self.x, self.y, px, py)
            if C >= 3840:
                continue
            D = ring_ground(H, self.x, self.y, px, py)
            w = (COS[C * 1024 // 3840] + 65536) >> 1
            self.rand = (self.rand * 9377 + 9439) & 0xFFFF  # second-game entity words keep 16 bits
            t = D + (self.rand & 3) - (((D - self.z) * w) >> 16) - 2
            old = H[idx(c, r)]
            H[idx(c, r)] = min(255, max(1, old + tdiv(t - old, steps)))
            if steps < 3:
                H[idx(c, r)] = smoothed(H, A, c, r)
        self.shade_known = {(c, r): shade(H, c, r, self.night) for c, r in window(self.cx, self.cy)}

    def tick(self, A):
        self.shade_known = {}
        if self.f70 == 72:
            self.life -= 1
            if self.life < 1:
                self.f70, self.f71 = 74, 0
                return
            if self.f71 == 0:
                water = sum(1 for c, r in window(self.cx, self.cy) if self.T[idx(c, r)] == 0)
                if water > 224:
                    self.done = True
                else:
                    self.f71 = 1
            elif self.f71 == 1:
                H = self.H
                s = (H[idx(self.cx - 9, self.cy - 9)] + H[idx(self.cx + 9, self.cy - 9)] +
                     H[idx(self.cx + 9, self.cy + 9)] + H[idx(self.cx - 9, self.cy + 9)])
                self.z = (s >> 2) - 64 if s > 259 else 0
                self.f44 = ((s >> 2) * 32 - 2560) & 0xFFFF if s > 323 else 0
                self.f71, self.f26 = 2, 12
                self.deform()
            elif self.f71 == 2:
                self.deform()
            elif self.f71 == 3:
                self.f70 = 73
                v = 1 if self.night else 63
                self.shade_known = {(self.cx + dc, self.cy + dr): v for dc, dr in ((-1, -1), (0, -1), (-1, 0), (0, 0))}
        elif self.f70 == 73:
            self.life -= 1
            if self.life < 1:
                self.f70, self.f71 = 74, 0
        elif self.f70 == 74:
            if self.f71 == 0:
                self.f71, self.f26, self.z = 1, 16, self.z + 64
                self.restore_step(A)
            elif self.f71 == 1:
                self.restore_step(A)
            elif self.f71 == 2:
                for c, r in window(self.cx, self.cy):
                    self.H[idx(c, r)] = smoothed(self.H, A, c, r)
                self.done = True


def rect_edge_min(H, x0, y0, h, w):
    vals = [H[idx(x0 + j, y0)] for j in range(w)] + [H[idx(x0 + j, y0 + h)] for j in range(w)]
    vals += [H[idx(x0, y0 + i)] for i in range(h)] + [H[idx(x0 + w, y0 + i)] for i in range(h)]
    return min([250] + vals)


class Volcano:
    def __init__(self, H, x, y, radius, life, night):
        self.H, self.x, self.y, self.night = H, x, y, night
        self.cx, self.cy = ((x + 128) >> 8) & 255, ((y + 128) >> 8) & 255
        self.f70, self.f71, self.f26, self.life, self.z, self.f44, self.rand = 9, 0, 0, life, 0, 0, 0
        self.max_life, self.f80 = radius, 7
        self.done = False
        self.shade_known = {}

    def summit(self, v):
        v = 0 if v < 16 else (v - 16 if v <= 270 else 255)
        for dc, dr in ((-1, -1), (0, -1), (-1, 0), (0, 0)):
            self.H[idx(self.cx + dc, self.cy + dr)] = v
            self.shade_known[(self.cx + dc, self.cy + dr)] = 1 if self.night else 63

    def tick(self, A):
        self.shade_known = {}
        e = self.max_life | 1
        if self.f71 == 0:
            self.f80 = (e * 256) & 0xFFFF
            self.z = rect_edge_min(self.H, self.cx - e, self.cy - e, 2 * e, 2 * e)
            self.f44 = 2 * e + 100 if self.z + 2 * e + 100 < 256 else 255 - self.z
            self.f71 = 1
        R, H = self.f80, self.H
        if self.f71 == 1:
            self.life -= 1
            L = self.life
            if L < 1:
                self.f71 = 2
                return
            for i in range(R >> 7):
                for j in range(R >> 7):
                    r, c = self.cy - (R >> 8) + i, self.cx - (R >> 8) + j
                    t = dist(self.x, self.y, (c * 256) & 0xFFFF, (r * 256) & 0xFFFF)
                    if t >= R:
                        continue
                    w = self.z + ((self.f44 * ((COS[t * 1024 // R] + 65536) >> 1)) >> 16)
                    v = H[idx(c, r)]
                    if v < w:
                        v += (w - v) // L
                    H[idx(c, r)] = min(255, max(0, v))
            if L == 3:
                self.summit(self.z + self.f44 - 24)
            return
        if self.f71 == 2:
            top = 0 if self.z + self.f44 < 25 else self.z + self.f44 - 24
            for i in range(R >> 7):
                for j in range(R >> 7):
                    k = idx(self.cx - (R >> 8) + j, self.cy - (R >> 8) + i)
                    H[k] = min(H[k], top)
            self.summit(self.z + self.f44 - 24)
            self.done = True


def block(plane, cx, cy):
    return bytes(plane[idx(c, r)] for r in range(cy - 32, cy + 32) for c in range(cx - 32, cx + 32))


def run_case(dump, H, T, A, line, model, label):
    blob = bytes(H) + bytes(T) + bytes(A) + (line + "\n").encode()
    out = subprocess.run([dump], input=blob, capture_output=True, check=True).stdout.decode().splitlines()
    cx, cy = model.cx, model.cy
    H_model = model.H
    ticks = 0
    for k in range(0, len(out), 2):
        pre = out[k].split()
        post = out[k + 1].split()
        if isinstance(model, Volcano) and ticks == 0:
            model.rand = int(pre[5])  # the allocation's seed; the rise never steps it
        A_block = bytes.fromhex(pre[6])
        for i, (r, c) in enumerate((r, c) for r in range(cy - 32, cy + 32) for c in range(cx - 32, cx + 32)):
            A[idx(c, r)] = A_block[i]
        want_pre = (model.f70, model.f71, model.f26, model.life, model.rand)
        got_pre = (int(pre[1]), int(pre[2]), int(pre[3]), int(pre[4]), int(pre[5]))
        if got_pre != want_pre:
            sys.exit(f"{label} tick {ticks}: state before {got_pre}, model {want_pre}")
        model.tick(A)
        got = tuple(int(v) for v in post[1:9])
        want = (model.f70, model.f71, model.f26, model.life, model.z, model.f44, model.rand, 1 if model.done else 0)
        if got != want:
            sys.exit(f"{label} tick {ticks} (f70 f71 f26 life z f44 rand done): got {got}, model {want}")
        heights = bytes.fromhex(post[9])
        if heights != block(H_model, cx, cy):
            diffs = [(c, r, heights[i], H_model[idx(c, r)])
                     for i, (r, c) in enumerate((r, c) for r in range(cy - 32, cy + 32) for c in range(cx - 32, cx + 32))
                     if heights[i] != H_model[idx(c, r)]]
            sys.exit(f"{label} tick {ticks}: heights differ at (col, row, got, model) {diffs[:6]}")
        shading = bytes.fromhex(post[10])
        for (c, r), v in model.shade_known.items():
            got_v = shading[((r - cy + 32) * 64) + (c - cx + 32)]
            if got_v != v:
                sys.exit(f"{label} tick {ticks}: shading at ({c % 256}, {r % 256}) is {got_v}, model {v}")
        ticks += 1
    if not model.done:
        sys.exit(f"{label}: the run ended after {ticks} ticks without finishing")
    return ticks


def hills(rng, cx, cy, spread):
    H = bytearray([20] * 65536)
    bumps = [(cx + rng.randint(-18, 18), cy + rng.randint(-18, 18), rng.randint(4, 12), rng.randint(10, spread))
             for _ in range(8)]
    for r in range(cy - 40, cy + 40):
        for c in range(cx - 40, cx + 40):
            v = 20 + ((c * 37 + r * 91) % 7)
            for bx, by, rad, top in bumps:
                d2 = (c - bx) ** 2 + (r - by) ** 2
                if d2 < rad * rad:
                    v += top * (rad * rad - d2) // (rad * rad)
            H[idx(c, r)] = min(v, 230)
    return H


def main():
    dump = sys.argv[1]
    rng = random.Random(4404)
    total = 0
    for case in range(6):
        cx, cy = rng.randint(60, 190), rng.randint(60, 190)
        x, y = (cx * 256 + rng.randint(-120, 120)) & 0xFFFF, (cy * 256 + rng.randint(-120, 120)) & 0xFFFF
        H = hills(rng, cx, cy, 120 if case % 2 else 60)
        T = bytearray([2] * 65536)
        A = bytearray([2] * 65536)
        for r in range(cy - 6, cy - 2):  # a few class-0 cells for the smoothing's own rule
            for c in range(cx + 3, cx + 7):
                A[idx(c, r)] = 0
        night = case % 3 == 1
        life = [120, 60, 57][case % 3]  # 57: a life off the fourths never restores
        rnd = rng.randrange(1 << 16)
        model = Flood(bytearray(H), T, x, y, life, rnd, night)
        model.x, model.y = x, y
        if life % 4 != 0:
            continue
        total += run_case(dump, H, T, A, f"flood {x} {y} {life} {rnd} {int(night)}", model, f"flood case {case}")
    for case, (radius, life, base) in enumerate(((11, 17, None), (11, 17, 200), (7, 10, None), (13, 32, 134))):
        cx, cy = rng.randint(60, 190), rng.randint(60, 190)
        x, y = (cx * 256 + rng.randint(-120, 120)) & 0xFFFF, (cy * 256 + rng.randint(-120, 120)) & 0xFFFF
        H = hills(rng, cx, cy, 80)
        if base is not None:
            for r in range(cy - 20, cy + 20):
                for c in range(cx - 20, cx + 20):
                    H[idx(c, r)] = base
        T = bytearray([2] * 65536)
        A = bytearray([2] * 65536)
        night = case == 1
        model = Volcano(bytearray(H), x, y, radius, life, night)
        total += run_case(dump, H, T, A, f"volcano {x} {y} {radius} {life} {int(night)}", model, f"volcano case {case}")
    print(f"{total} flood and volcano ticks agree with the model")


if __name__ == "__main__":
    main()
