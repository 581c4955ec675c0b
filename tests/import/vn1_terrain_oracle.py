#!/usr/bin/env python3
"""Independent model of the first game's terrain generator, compared plane by plane with the
planes the importer computes.

usage: vn1_terrain_oracle.py TEST_BINARY
For each case the script asks the test binary (a disabled test that prints the planes as hex)
for the planes of the given generator words, computes them itself and compares. The model keeps
the generator's working planes literally (a mark plane reset to 3 for every river walk, x/y
coordinates) so that it shares no shortcut with the importer.
"""
import os
import subprocess
import sys

N = 65536


def at(x, y):
    return ((y & 255) << 8) | (x & 255)


X = [i & 255 for i in range(N)]
Y = [i >> 8 for i in range(N)]
# N, NE, E, SE, S, SW, W, NW as (dx, dy)
DIRS = [(0, -1), (1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1)]
NB = [[at(X[i] + dx, Y[i] + dy) for (dx, dy) in DIRS] for i in range(N)]
CROSS = [[i, nb[0], nb[2], nb[4], nb[6]] for i, nb in enumerate(NB)]
WINDOW = [[i] + nb for i, nb in enumerate(NB)]
QUAD = [[i, nb[2], nb[3], nb[4]] for i, nb in enumerate(NB)]


class Stream:
    def __init__(self, s):
        self.s = s & 0xFFFF

    def draw(self):
        self.s = (self.s * 9377 + 9439) & 0xFFFF
        return self.s


def signed16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def slope(H, cells):
    hs = [H[c] for c in cells]
    return max(hs) - min(hs)


def fractal(seed, off, raise_, gnarl):
    F = [0] * N  # signed values
    F[off] = signed16(raise_)
    a = Stream(seed)
    x0, y0 = off & 255, off >> 8
    for L in range(7, -1, -1):
        h = 1 << L
        step = 2 * h
        n = 1 << (7 - L)
        range_a = (2 * gnarl + 1) & 0xFFFF
        range_b = 64 * h + 1
        base = -(32 * h + gnarl)

        def v(x, y):
            return F[at(x, y)]

        def value(r, p, q, s, t):
            total = signed16(p + q + s + t)
            return signed16(r % range_a + base + r % range_b + (total >> 2))

        points = [((x0 + j * step) & 255, (y0 + i * step) & 255) for i in range(n) for j in range(n)]
        for (x, y) in points:
            r = a.draw()
            if v(x + h, y + h) == 0:
                F[at(x + h, y + h)] = value(r, v(x, y), v(x + step, y), v(x + step, y + step), v(x, y + step))
        for (x, y) in points:
            r = a.draw()
            if v(x + h, y) == 0:
                F[at(x + h, y)] = value(r, v(x + h, y + h), v(x, y), v(x + h, y - h), v(x + step, y))
            r = a.draw()
            if v(x, y + h) == 0:
                F[at(x, y + h)] = value(r, v(x + h, y + h), v(x, y), v(x - h, y + h), v(x, y + step))
    return F


def heights(F):
    M = max(max(F), -32000)
    if M == 0:
        scale = 0
    else:
        scale = abs(12845056) // abs(M)
        if M < 0:
            scale = -scale
    H = []
    for f in F:
        p = (f * scale) & 0xFFFFFFFF
        if p >= 0x80000000:
            p -= 1 << 32
        H.append(min(196, max(0, p >> 16)))
    return H


def corner_table():
    """The first game's corner table, from the model of it that the simulation's tests keep."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
    import corners_oracle
    return corners_oracle.build(corners_oracle.ITEMS)


def generate(p, table):
    F = fractal(p["seed"] & 0xFFFF, p["off"] & 0xFFFF, p["raise"] & 0xFFFF, p["gnarl"])
    H = heights(F)
    T = [0 if h == 0 else 5 for h in H]
    marks = [0] * N
    b = Stream(p["seed"])
    sourc = p["sourc"] & 255
    rivers = p["river"] if p["river"] < 0x80000000 else p["river"] - (1 << 32)
    for _ in range(rivers):
        source = None
        for _ in range(999):
            r = b.draw()
            cand = r % 65535
            if H[cand] > sourc and T[cand] != 0:
                source = cand
                break
        if source is None:
            b.draw()
            break
        for i in range(N):
            marks[i] = 3
        cur = source
        level = H[cur]
        while True:
            marks[cur] = 0
            best = None
            for nb in NB[cur]:
                if marks[nb] != 0 and H[nb] < 255 and (best is None or H[nb] < H[best]):
                    best = nb
            if best is None or T[best] == 0:
                break
            if H[best] > level:
                H[best] = level
            level = H[best]
            if level == 0:
                break
            cur = best
        for i in range(N):
            if marks[i] == 0:
                T[i] = 0
    # 5 level water
    while True:
        changed = False
        for i in range(N):
            q = QUAD[i]
            if all(T[c] == 0 for c in q):
                lo = min(H[c] for c in q)
                if any(H[c] != lo for c in q):
                    for c in q:
                        H[c] = lo
                    changed = True
        if not changed:
            break
    snflt16 = p["snflt"] & 0xFFFF
    for i in range(N):
        if T[i] == 5:
            s = slope(H, CROSS[i])
            if s < snflt16:
                T[i] = 3
            elif s == snflt16:
                T[i] = 4
    for i in range(N):
        cl = [T[c] for c in QUAD[i]]
        if 2 not in cl and 3 in cl and 5 in cl:
            for c in QUAD[i]:
                if T[c] == 3:
                    T[c] = 4
    bhlin, bhflt = p["bhlin"] & 255, p["bhflt"] & 255
    for i in range(N):
        if T[i] != 0:
            hs = [H[c] for c in WINDOW[i]]
            if max(hs) < bhlin and max(hs) - min(hs) <= bhflt:
                T[i] = 5
    for i in range(N):
        cl = [T[c] for c in QUAD[i]]
        h0, h3, h5 = 0 in cl, 3 in cl, 5 in cl
        if h3 and h5:
            for c in QUAD[i]:
                if T[c] == 5:
                    T[c] = 4
        if h3 and h0:
            for c in QUAD[i]:
                if T[c] == 3:
                    T[c] = 4
        if h0 and h5:
            for c in QUAD[i]:
                if T[c] != 0:
                    T[c] = 4
    for i in range(N):
        if T[i] == 5 and all(T[c] in (2, 5) for c in NB[i]):
            hs = [H[c] for c in WINDOW[i]]
            if max(hs) < bhlin and max(hs) - min(hs) <= bhflt:
                T[i] = 2
    # 11 rock and snow
    R = 1 if p["expansion"] else 6
    rkste = p["rkste"] & 255
    for i in range(N):
        if T[i] != 0 and slope(H, CROSS[i]) >= rkste:
            T[i] = R

    def mixed(i):
        cl = set(T[c] for c in NB[i])
        if 3 in cl:
            return bool(cl & {2, 4, 5})
        return 2 in cl or (4 in cl and 5 in cl)

    if not p["expansion"]:
        for i in range(N):
            if T[i] == 6 and mixed(i):
                T[i] = 1
    else:
        snlin, snflt8 = p["snlin"] & 255, p["snflt"] & 255
        for i in range(N):
            if H[i] > snlin and T[i] != 0 and slope(H, CROSS[i]) < snflt8:
                T[i] = 6
        for i in range(N):
            if T[i] == 6 and mixed(i):
                T[i] = 1
    # 12 uniform surroundings
    for i in range(N):
        n = T[NB[i][0]]
        if n != 0 and all(T[c] == n for c in NB[i][1:]):
            T[i] = n
    # 13 smoothing
    marks = [0] * N
    for i in range(N):
        if T[i] == 0:
            continue
        hs = [H[c] for c in WINDOW[i]]
        lo, hi, h = min(hs), max(hs), H[i]
        if h - lo > 4:
            d = h - lo
        elif hi - h >= 5:
            d = hi - h
        else:
            continue
        a = sum(H[c] for c in NB[i]) // 8
        H[i] = a if d >= 11 else (a + h) // 2
    # 14 shore
    for i in range(N):
        three = QUAD[i][1:]
        cls = [T[c] & 7 for c in three]
        if 4 in cls and 0 in cls:
            low = min([H[i]] + [H[c] for c in three if T[c] & 7 == 0])
            if low == 0:
                for c in QUAD[i]:
                    H[c] = 0
    # 15 tiles
    for i in range(N):
        a, bb, c, d = (T[k] & 7 for k in QUAD[i])
        row = table[a * 343 + bb * 49 + c * 7 + d]
        if not row:
            marks[i] = 1
            continue
        k = len(row)
        j = b.draw() % (k + 1)
        if j == k:
            j = 0
        marks[i] = row[j][0]
        T[i] = (T[i] & 7) + row[j][1]
    # 16 covered flag
    for i in range(N):
        T[i] &= ~8
        if all(H[c] == 0 for c in WINDOW[i]) and all(marks[c] == 0 for c in (i, NB[i][6], NB[i][7], NB[i][0])):
            T[i] |= 8
    # 17 shading
    C = [0] * N
    sc = Stream(0)
    for i in range(N):
        d = (H[NB[i][7]] - H[NB[i][3]]) % 256
        if d == 0:
            C[i] = 28 + sc.draw() % 9
            continue
        a = (d + 32) % 256
        sa = a - 256 if a >= 128 else a
        if sa <= 27:
            C[i] = 28 + d % 4
        elif a < 41:
            C[i] = a
        else:
            C[i] = 40 + d % 8
    return {"height": H, "type": marks, "shading": C, "angle": T}


CASES = [
    # the fixture's varied landscape, both games
    dict(seed=4242, off=0x4080, raise_=0, gnarl=10, river=6, sourc=110, snlin=150, snflt=3, bhlin=60, bhflt=6,
         rkste=12, expansion=0),
    dict(seed=4242, off=0x4080, raise_=0, gnarl=10, river=6, sourc=110, snlin=150, snflt=3, bhlin=60, bhflt=6,
         rkste=12, expansion=1),
    # high bits in every word, a negative start, rough, many rivers
    dict(seed=0x1234FFFF, off=0xABCD00FF, raise_=0xFFFFF000, gnarl=0x12347FFF, river=40, sourc=0x2290,
         snlin=0x0140, snflt=0xFF0206, bhlin=0x0306, bhflt=0x050A, rkste=0x0404, expansion=1),
    dict(seed=0x1234FFFF, off=0xABCD00FF, raise_=0xFFFFF000, gnarl=0x12347FFF, river=40, sourc=0x2290,
         snlin=0x0140, snflt=0xFF0206, bhlin=0x0306, bhflt=0x050A, rkste=0x0404, expansion=0),
    # no river (a negative count), gnarl 0, a source height no cell reaches on the second
    dict(seed=7, off=0, raise_=1000, gnarl=0, river=0xFFFFFFFF, sourc=200, snlin=10, snflt=1, bhlin=20,
         bhflt=30, rkste=2, expansion=0),
    dict(seed=99, off=0x8000, raise_=3000, gnarl=25, river=3, sourc=255, snlin=60, snflt=2, bhlin=30, bhflt=5,
         rkste=9, expansion=0),
]


def main():
    binary = sys.argv[1]
    table = corner_table()
    failures = 0
    for n, case in enumerate(CASES):
        env = dict(os.environ)
        params = dict(case)
        params["raise"] = params.pop("raise_")
        env["RUV_TEST_VN1_TERRAIN"] = " ".join(f"{k}={v}" for k, v in params.items())
        out = subprocess.run([binary, "--gtest_filter=ImportVn1TerrainOracle.DISABLED_PrintPlanes",
                              "--gtest_also_run_disabled_tests"], env=env, capture_output=True, text=True,
                             check=True).stdout
        got = {}
        for line in out.splitlines():
            if line.startswith("@@ "):
                name, hexbytes = line[3:].split(" ", 1)
                got[name] = bytes.fromhex(hexbytes)
        want = generate(params, table)
        for name, plane in want.items():
            if name not in got:
                print(f"case {n}: plane {name} missing from the output")
                failures += 1
                continue
            if bytes(plane) != got[name]:
                first = next(i for i in range(N) if plane[i] != got[name][i])
                print(f"case {n}: plane {name} differs first at cell {first}: "
                      f"model {plane[first]}, importer {got[name][first]}")
                failures += 1
        classes = sorted(set(v & 7 for v in want["angle"]))
        print(f"case {n}: classes {classes}, max height {max(want['height'])}, "
              f"water cells {sum(1 for v in want['angle'] if v & 7 == 0)}")
    print(f"{len(CASES) * 4 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
