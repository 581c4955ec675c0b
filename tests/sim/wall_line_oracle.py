#!/usr/bin/env python3
"""Oracle for the first game's wall lines (models 28 and 29): draws the strokes of random row
pairs from the rules of the level feature pass and compares them with what the C++ build prints
(wall_line_oracle_dump). Usage: wall_line_oracle.py <path to wall_line_oracle_dump>."""
import os
import random
import subprocess
import sys
import tempfile


def wrap(d):
    if d > 128:
        return d - 256
    if d < -128:
        return d + 256
    return d


def sign(v):
    return (v > 0) - (v < 0)


def tdiv(a, b):
    """Signed division truncating toward zero, and its remainder (sign of a)."""
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    return q, a - q * b


def strokes(height, model, x1, y1, x2, y2):
    dx, dy = wrap(x2 - x1), wrap(y2 - y1)
    out = []
    if model == 29:
        mx, my = abs(dx), abs(dy)
        m = min(mx, my)
        sx, sy = sign(dx), sign(dy)
        out.append((x1 & 255, y1 & 255, 32, 0, m, sx, sy))
        out.append(((x1 + sx * m) & 255, (y1 + sy * m) & 255, 32, 0, abs(mx - my),
                    sx if mx > my else 0, 0 if mx > my else sy))
        return out
    if dx == 0 and dy == 0:
        return out
    if dx < 0:
        x1, y1, x2, y2, dx, dy = x2, y2, x1, y1, -dx, -dy

    def h(c, r):
        return height[((r & 255) << 8) | (c & 255)]

    far = h(x2, y2)

    def stroke(c, r, state, length):
        out.append((c & 255, r & 255, state, 32 * max(h(c, r), far), length & 0xFFFF, 0, 0))

    def step(c, r, quotient, length):
        stroke(c, r, 27 if quotient < 0 else 28, length if quotient >= 0 else -length)

    if abs(dy) < dx:  # x-major: runs along x, steps along y
        k = dx // 10
        o = k + 1
        p, rem = dx // o, dx % o
        r, rrem = tdiv(dy, o)
        s = r + rrem
        stroke(x1, y1, 29, p + rem)
        c, row = x1 + p + rem, y1
        step(c, row, r, s)
        row += s
        for _ in range(k):
            stroke(c, row, 29, p)
            c += p
            step(c, row, r, r)
            row += r
    else:
        k = abs(dy) // 10
        o = k + 1
        p, rem = dx // o, dx % o
        q, qrem = tdiv(dy, o)
        s = q + qrem
        step(x1, y1, q, s)
        c, row = x1, y1 + s
        stroke(c, row, 29, rem + p)
        c += rem + p
        for _ in range(k):
            step(c, row, q, q)
            row += q
            stroke(c, row, 29, p)
            c += p
    return out


def main():
    rng = random.Random(20)
    height = bytes(rng.choice([0, 1, 5, 30, 100, 200, 255]) for _ in range(65536))
    cases = []
    for _ in range(3000):
        model = rng.choice([28, 28, 29])
        x1, y1 = rng.randrange(256), rng.randrange(256)
        spread = rng.choice([3, 12, 40, 130, 256])
        x2 = (x1 + rng.randrange(-spread, spread + 1)) & 255
        y2 = (y1 + rng.randrange(-spread, spread + 1)) & 255
        if rng.random() < 0.05:
            x2, y2 = x1, y1
        cases.append((model, x1, y1, x2, y2))
    with tempfile.TemporaryDirectory() as tmp:
        plane = os.path.join(tmp, "height.bin")
        with open(plane, "wb") as f:
            f.write(height)
        text = "".join(f"{m} {a} {b} {c} {d}\n" for m, a, b, c, d in cases)
        run = subprocess.run([sys.argv[1], plane], input=text, capture_output=True, text=True, check=True)
    lines = run.stdout.split("\n")[: len(cases)]
    if len(lines) != len(cases):
        sys.exit(f"oracle: {len(lines)} result lines for {len(cases)} cases")
    total = 0
    for case, line in zip(cases, lines):
        want = strokes(height, *case)
        got = [tuple(int(v) for v in part.split()) for part in line.split(" | ")] if line else []
        if got != want:
            sys.exit(f"oracle: line {case}: expected {want}, got {got}")
        total += len(want)
    print(f"{len(cases)} lines agree: {total} strokes")


if __name__ == "__main__":
    main()
