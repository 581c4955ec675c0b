#!/usr/bin/env python3
"""An independent model of the second game's bouncing ball (state 16), written from its rules:
count down (ending when the old life was negative); velocity clamped to 80 a tick each way;
gravity 28 a tick on the vertical speed, clamped to -384..256, the old speed moving the ball;
landing below the ground: a quarter of the speed back up (truncated), and on land a model-6
effect at the landing point unless one stands within 128 units in the four cells around it (the
splash counter restarts) and a speed below 29 dropped, on water a splash and the end; on the
ground the ball rolls down the slope of its cell's four corners and keeps 250/256 of its speed.
Heights come from terrain_oracle.height. Checked tick by tick against ruv_sim_vn2_ball_dump,
which rolls balls over a bowl with a pond.

Usage: vn2_ball_oracle.py <ruv_sim_vn2_ball_dump>
"""
import subprocess
import sys

from terrain_oracle import height

CENTRE = 150


def i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def tile(x, y):
    cx, cy = x >> 8, y >> 8
    return 0 if max(abs(cx - CENTRE), abs(cy - CENTRE)) <= 2 else 2


class Ball:
    def __init__(self, x, y, z, vx, vy, vz, life):
        self.x, self.y, self.z = x, y, z
        self.dx, self.dy, self.vz = vx, vy, vz
        self.f26 = 0
        self.life = life
        self.hidden = False
        self.effects = []  # (x, y, z) of the model-6 effects made

    def tick(self, plane):
        """One tick; returns the effects made as (model, x, y, z, life, value, owner)."""
        old = self.life
        self.life -= 1
        if old < 0:
            self.hidden = True
            return []
        made = []
        vx, vy = clamp(self.dx, -80, 80), clamp(self.dy, -80, 80)
        nx, ny = (self.x + vx) & 0xFFFF, (self.y + vy) & 0xFFFF
        u = self.vz
        self.vz = clamp(u - 28, -384, 256)
        nz = self.z + u
        g = height(plane, nx, ny)
        if nz < g:
            self.vz = -tdiv(self.vz, 4)
            if tile(self.x, self.y) != 0:
                cx, cy = ((nx - 128) & 0xFFFF) >> 8, ((ny - 128) & 0xFFFF) >> 8
                cells = [((cx + ox) & 255, (cy + oy) & 255) for ox, oy in ((0, 0), (1, 0), (0, 1), (1, 1))]
                near = any(
                    (ex >> 8, ey >> 8) in cells and i16(ex - nx) ** 2 + i16(ey - ny) ** 2 + (ez - g) ** 2 <= 128 * 128
                    for ex, ey, ez in self.effects)
                if not near:
                    self.effects.append((nx, ny, g))
                    made.append((6, nx, ny, g, 30, 150, 77))
                    self.f26 = 0
                if self.vz < 29:
                    self.vz = 0
            else:
                made.append((5, nx, ny, g))
                self.hidden = True
            nz = g
        self.f26 += 1
        self.x, self.y, self.z = nx, ny, nz
        if nz != g:
            self.dx, self.dy = vx, vy
            return made

        def h(c, r):
            return plane[((r & 255) << 8) | (c & 255)]

        c0, r0 = nx >> 8, ny >> 8
        h00, h10, h01, h11 = h(c0, r0), h(c0 + 1, r0), h(c0, r0 + 1), h(c0 + 1, r0 + 1)
        sx = (h00 + h01) - (h10 + h11)
        sy = (h00 + h10) - (h01 + h11)
        self.dx = tdiv((sx + vx) * 250, 256)
        self.dy = tdiv((sy + vy) * 250, 256)
        return made


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.splitlines()
    plane = bytes.fromhex(out[0].split()[1])
    assert len(plane) == 65536
    failures, ticks, splashes, effects, ball, made = 0, 0, 0, 0, None, []
    for line in out[1:]:
        f = line.split()
        if f[0] == "case":
            ball = Ball(*map(int, f[2:9]))
            continue
        if f[0] == "made":
            got = tuple(map(int, f[1:]))
            want = made.pop(0) if made else None
            if want is None or got[:len(want)] != want:
                failures += 1
                print(f"made: dump {got}, model {want}")
            continue
        t = int(f[1])
        if made:
            failures += 1
            print(f"tick {t}: the dump made nothing, the model {made}")
        made = ball.tick(plane)
        splashes += sum(1 for m in made if m[0] == 5)
        effects += sum(1 for m in made if m[0] == 6)
        want = (ball.x, ball.y, ball.z, ball.dx, ball.dy, ball.vz, ball.f26, int(ball.hidden))
        got = tuple(map(int, f[2:10]))
        ticks += 1
        if got != want and failures < 20:
            print(f"tick {t}: dump {got}, model {want}")
        failures += got != want
    print(f"{ticks} ticks, {effects} model-6 effects, {splashes} splashes, {failures} differences")
    if ticks < 300 or effects == 0 or splashes == 0:
        print("the cases did not cover rolling, landing and splashing")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
