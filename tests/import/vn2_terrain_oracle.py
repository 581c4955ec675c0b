#!/usr/bin/env python3
"""Independent model of the second game's terrain generator, compared plane by plane with the
planes the importer writes.

usage: vn2_terrain_oracle.py TEST_BINARY
For each case the script asks the test binary (a disabled test that prints the planes as hex)
for the planes of a record with the given parameters, computes them itself and compares.
"""
import os
import subprocess
import sys

N = 65536


def idx(r, c):
    return ((r & 255) << 8) | (c & 255)


ROW = [i >> 8 for i in range(N)]
COL = [i & 255 for i in range(N)]
# N, NE, E, SE, S, SW, W, NW
DIRS = [(-1, 0), (-1, 1), (0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1)]
NB = [[idx(ROW[i] + dr, COL[i] + dc) for (dr, dc) in DIRS] for i in range(N)]
NORTH = [nb[0] for nb in NB]
EAST = [nb[2] for nb in NB]
SE = [nb[3] for nb in NB]
SOUTH = [nb[4] for nb in NB]
WEST = [nb[6] for nb in NB]
NW = [nb[7] for nb in NB]


class Lcg:
    def __init__(self, x, bits):
        self.x = x
        self.mask = (1 << bits) - 1

    def step(self):
        self.x = (self.x * 9377 + 9439) & self.mask
        return self.x


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def height_field(seed, off, raise_, gnarl):
    g = [0] * N
    g[off] = raise_ & 0xFFFF
    K = (2 * gnarl + 1) % 65536
    rng = Lcg(seed, 16)
    r0, c0 = off >> 8, off & 255
    for L in range(7, -1, -1):
        e = 1 << L
        f = 2 * e
        n = 1 << (7 - L)
        gg = 64 * e + 1
        b = (-32 * e - gnarl) % 65536

        def noise(r):
            return (r % K) + b + (r % gg)

        def avg(*cells):
            return (s16(sum(g[x] for x in cells)) >> 2) & 0xFFFF

        squares = [((r0 + i * f) & 255, (c0 + j * f) & 255) for i in range(n) for j in range(n)]
        for (r, c) in squares:
            rv = rng.step()
            t = idx(r + e, c + e)
            if g[t] == 0:
                g[t] = (noise(rv) + avg(idx(r, c), idx(r, c + f), idx(r + f, c + f), idx(r + f, c))) & 0xFFFF
        for (r, c) in squares:
            r1 = rng.step()
            t = idx(r, c + e)
            if g[t] == 0:
                g[t] = (noise(r1) + avg(idx(r, c), idx(r + e, c + e), idx(r - e, c + e), idx(r, c + f))) & 0xFFFF
            r2 = rng.step()
            t = idx(r + e, c)
            if g[t] == 0:
                g[t] = (noise(r2) + avg(idx(r, c), idx(r + e, c + e), idx(r + e, c - e), idx(r + f, c))) & 0xFFFF
    return [s16(v) for v in g]


def scale(g):
    M = max(max(g), -32000)
    if M == 0:
        S = 0
    else:
        S = abs(12845056) // abs(M)
        if M < 0:
            S = -S
    H = [0] * N
    for i, v in enumerate(g):
        p = (v * S) & 0xFFFFFFFF
        if p & 0x80000000:
            p -= 1 << 32
        h = p >> 16
        if h & 0x8000:
            H[i] = 0
        else:
            H[i] = min(h & 0xFFFFFFFF, 196)
    return H


TILES = {t: (t, t, t, t) for t in range(7)}
CORNERS = """35: 6 0 1 4; 36: 1 1 0 0; 37: 1 0 0 0; 38: 1 0 1 0; 39: 0 1 1 1; 40: 6 6 4 4; 41: 6 4 6 4;
42: 6 4 6 6; 43: 4 6 4 4; 44: 4 4 0 0; 45: 4 0 0 0; 46: 0 4 4 4; 47: 0 4 0 4; 48: 1 3 3 3; 49: 1 3 1 3;
50: 3 1 1 1; 51: 1 1 3 3; 52: 5 1 1 1; 53: 1 1 5 5; 54: 1 5 1 5; 55: 1 5 5 5; 56: 2 5 2 5; 57: 5 2 2 2;
58: 2 5 5 5; 59: 5 5 2 2; 60: 4 4 3 3; 61: 4 3 3 3; 62: 3 4 3 4; 63: 3 4 4 4; 64: 4 5 5 5; 65: 5 4 4 4;
66: 5 4 5 4; 67: 4 4 5 5; 68: 1 2 1 2; 69: 2 1 1 1; 70: 1 2 2 2; 71: 1 1 2 2; 72: 4 1 1 1; 73: 1 4 1 4;
74: 1 4 4 4; 75: 1 1 4 4; 76: 1 6 1 1; 77: 6 6 1 1; 78: 6 1 6 1; 79: 6 1 6 6; 80: 6 6 0 0; 81: 6 0 6 0;
82: 6 0 6 6; 83: 0 6 0 0; 84: 2 1 5 1; 85: 1 1 5 2; 86: 5 1 5 2; 87: 2 1 2 5; 88: 2 2 1 5; 89: 5 5 1 2;
90: 3 3 4 1; 91: 4 3 4 1; 92: 1 1 4 3; 93: 1 4 4 3; 94: 3 4 3 1; 95: 1 3 1 4; 96: 1 6 4 6; 97: 1 6 1 4;
98: 1 6 6 4; 99: 1 4 6 4; 100: 1 6 4 1; 101: 1 6 4 4; 102: 6 4 0 4; 103: 0 4 6 6; 104: 0 4 0 6;
105: 0 0 4 6; 106: 0 6 4 4; 107: 6 0 6 4; 108: 6 0 6 1; 109: 1 0 6 0; 110: 1 6 0 0; 111: 1 6 6 0;
112: 1 6 1 0; 113: 1 1 0 6; 114: 1 0 4 0; 115: 1 4 0 4; 116: 1 4 0 0; 117: 1 1 4 0; 118: 4 1 0 4;
119: 1 4 1 0; 120: 1 5 5 4; 121: 4 5 4 1; 122: 1 1 4 5; 123: 1 5 4 5; 124: 1 4 1 5; 125: 1 4 4 5;
126: 1 6 0 4; 127: 6 1 0 4; 128: 6 6 5 5; 129: 6 5 6 5; 130: 6 5 6 6; 131: 5 6 5 5; 132: 6 6 3 3;
133: 6 3 6 3; 134: 6 3 6 6; 135: 3 6 3 3; 136: 1 5 5 6; 137: 6 5 6 1; 138: 1 1 6 5; 139: 1 5 6 5;
140: 1 6 1 5; 141: 1 6 6 5; 142: 1 3 3 6; 143: 6 3 6 1; 144: 1 1 6 3; 145: 1 3 6 3; 146: 1 6 1 3;
147: 1 6 6 3"""
for item in CORNERS.replace("\n", " ").split(";"):
    num, corners = item.split(":")
    TILES[int(num)] = tuple(int(v) for v in corners.split())
ARRANGE = [((0, 1, 2, 3), 0x00), ((1, 0, 3, 2), 0x10), ((2, 3, 0, 1), 0x30), ((3, 2, 1, 0), 0x20),
           ((1, 2, 3, 0), 0x60), ((2, 1, 0, 3), 0x70), ((3, 0, 1, 2), 0x50), ((0, 3, 2, 1), 0x40)]


def choice_table():
    table = [[] for _ in range(2401)]
    for tile in sorted(TILES):
        b = TILES[tile]
        for order, orient in ARRANGE:
            key = b[order[0]] * 343 + b[order[1]] * 49 + b[order[2]] * 7 + b[order[3]]
            if len(table[key]) < 12:
                table[key].append((tile, orient))
    return table


def relief5(H, i):
    v = (H[i], H[NORTH[i]], H[SOUTH[i]], H[EAST[i]], H[WEST[i]])
    return max(v) - min(v)


def range9(H, i):
    v = [H[i]] + [H[j] for j in NB[i]]
    return min(v), max(v)


def generate(p):
    H = scale(height_field(p["seed"], p["off"], s16(p["raise"]), p["gnarl"]))
    T = [5 if h else 0 for h in H]
    rng = Lcg(p["seed"], 16)
    # rivers
    count = p["river"]
    if count & 0x80000000:
        count -= 1 << 32
    lriver = p["lriver"] & 255
    made = 0
    while made < count:
        made += 1
        src = None
        for _ in range(1000):
            x = rng.step()
            if x == 65535:
                x = 0
            if H[x] > lriver and T[x] != 0:
                src = x
                break
        if src is None:
            break
        visited = set()
        b = H[src]
        c = src
        while True:
            visited.add(c)
            best = None
            for j in NB[c]:
                if j in visited:
                    continue
                if best is None or H[j] < H[best]:
                    best = j
            if best is None or T[best] == 0:
                break
            if b < H[best]:
                H[best] = b
            else:
                b = H[best]
            if b == 0:
                break
            c = best
        for v in visited:
            T[v] = 0
    # flat water
    while True:
        changed = False
        for i in range(N):
            q = (i, EAST[i], SE[i], SOUTH[i])
            if T[q[0]] or T[q[1]] or T[q[2]] or T[q[3]]:
                continue
            hs = [H[j] for j in q]
            m = min(hs)
            if m != max(hs):
                for j in q:
                    H[j] = m
                changed = True
        if not changed:
            break
    snlin = p["snlin"]
    snflt = p["snflt"] & 255
    bhlin = p["bhlin"] & 255
    sourc = p["sourc"] & 255
    rkste = p["rkste"] & 255
    bhflt = p["bhflt"] & 255
    for i in range(N):
        if T[i] == 5:
            r = relief5(H, i)
            if r <= snlin:
                T[i] = 4 if r == snlin else 3
    for i in range(N):
        q = (i, EAST[i], SE[i], SOUTH[i])
        cl = [T[j] & 7 for j in q]
        if 2 not in cl and 3 in cl and 5 in cl:
            for j in q:
                if T[j] & 7 == 3:
                    T[j] = 4
    for i in range(N):
        if T[i]:
            lo, hi = range9(H, i)
            if hi < snflt and hi - lo <= bhlin:
                T[i] = 5
    for i in range(N):
        q = (i, EAST[i], SE[i], SOUTH[i])
        cl = [T[j] & 7 for j in q]
        h0, h3, h5 = 0 in cl, 3 in cl, 5 in cl
        if h3 and h5:
            for j in q:
                if T[j] & 7 == 5:
                    T[j] = 4
        if h3 and h0:
            for j in q:
                if T[j] & 7 == 3:
                    T[j] = 4
        if h0 and h5:
            for j in q:
                if T[j] & 7:
                    T[j] = 4
    for i in range(N):
        if T[i] & 7 == 5:
            lo, hi = range9(H, i)
            if hi < snflt and hi - lo <= bhlin and all(T[j] & 7 in (2, 5) for j in NB[i]):
                T[i] = 2
    for i in range(N):
        if H[i] > sourc and T[i] and relief5(H, i) < rkste:
            T[i] = 6
    for i in range(N):
        if T[i] and relief5(H, i) >= bhflt:
            T[i] = 1
    for i in range(N):
        if T[i] & 7 == 6:
            cl = set(T[j] & 7 for j in NB[i])
            if 2 in cl or len(cl & {3, 4, 5}) >= 2:
                T[i] = 1
    for i in range(N):
        nclass = T[NORTH[i]] & 7
        if nclass and all(T[j] & 7 == nclass for j in NB[i][1:]):
            T[i] = nclass
    # smoothing
    for i in range(N):
        if T[i] & 7 == 0:
            continue
        hi = H[i]
        nbh = [H[j] for j in NB[i]]
        lo9 = min(nbh + [hi])
        hi9 = max(nbh + [hi])
        avg = sum(nbh) // 8
        mid = (hi + avg) // 2
        if hi - lo9 >= 5:
            H[i] = mid if hi - lo9 < 11 else avg
        elif hi9 - hi >= 5:
            H[i] = mid if hi9 - hi < 11 else avg
    # shores
    for i in range(N):
        three = (EAST[i], SE[i], SOUTH[i])
        water = [j for j in three if T[j] & 7 == 0]
        m = min([H[i]] + [H[j] for j in water])
        if m == 0 and water and any(T[j] & 7 == 4 for j in three):
            H[i] = 0
            for j in three:
                H[j] = 0
    # tiles
    table = choice_table()
    A = [0] * N
    for i in range(N):
        key = (T[i] & 7) * 343 + (T[EAST[i]] & 7) * 49 + (T[SE[i]] & 7) * 7 + (T[SOUTH[i]] & 7)
        lst = table[key]
        if not lst:
            A[i] = 1
            continue
        w = len(lst)
        k = rng.step() % (w + 1)
        if k == w:
            k = 0
        A[i] = lst[k][0]
        T[i] = (T[i] & 7) + lst[k][1]
    # flag and ceilings
    E = [0] * N
    if p["map_type"] == 2:
        bh = p["basic_height"]

        def compare():
            for i in range(N):
                if E[i] <= H[i]:
                    E[i] = (H[i] - 1) & 255
                    T[i] |= 8
                else:
                    T[i] &= ~8
        for i in range(N):
            E[i] = bh - H[i] if bh >= H[i] else 0
        compare()
        cave = Lcg(37487429, 32)
        for i in range(N):
            if not T[i] & 8:
                E[i] = min(254, max(0, E[i] + cave.step() % 7 - 3))
        compare()
    else:
        for i in range(N):
            T[i] &= ~8
        for i in range(N):
            if H[i] == 0 and all(H[j] == 0 for j in NB[i]) and A[i] == 0 and A[NORTH[i]] == 0 \
                    and A[WEST[i]] == 0 and A[NW[i]] == 0:
                T[i] |= 8
    # shading
    C = [0] * N
    sh = Lcg(0, 16)
    for i in range(N):
        d = (H[NW[i]] - H[SE[i]]) & 255
        if d == 0:
            o = sh.step() % 9 + 28
        else:
            v = (d + 32) & 255
            if v >= 128:
                v -= 256
            if v <= 27:
                o = (d & 3) | 28
            elif v <= 40:
                o = v
            else:
                o = (d & 7) | 40
        C[i] = o if p["map_type"] == 0 else 64 - o
    return {"height": H, "type": A, "shading": C, "angle": T, "ceiling": E}


CASES = [
    # the fixture's varied landscape, on each map type
    dict(seed=4242, off=0x4080, raise_=2500, gnarl=40, river=6, lriver=60, sourc=110, snlin=5, snflt=80,
         bhlin=8, bhflt=12, rkste=3, map_type=0, basic_height=150),
    dict(seed=4242, off=0x4080, raise_=2500, gnarl=40, river=6, lriver=60, sourc=110, snlin=5, snflt=80,
         bhlin=8, bhflt=12, rkste=3, map_type=2, basic_height=150),
    # rough, negative start, many rivers, parameters with high bytes set
    dict(seed=65535, off=65535, raise_=0xF000, gnarl=0x7FFF, river=40, lriver=0x1F10, sourc=0x2290,
         snlin=0x0102, snflt=0xFF30, bhlin=0x0306, bhflt=0x050A, rkste=0x0404, map_type=1, basic_height=0),
    # gnarl 0 (K = 1), no rivers (negative count)
    dict(seed=7, off=0, raise_=1000, gnarl=0, river=0xFFFFFFFF, lriver=0, sourc=200, snlin=10, snflt=120,
         bhlin=20, bhflt=30, rkste=2, map_type=2, basic_height=40),
]


def main():
    binary = sys.argv[1]
    failures = 0
    for n, case in enumerate(CASES):
        env = dict(os.environ)
        params = dict(case)
        params["raise"] = params.pop("raise_")
        env["RUV_TEST_VN2_TERRAIN"] = " ".join(f"{k}={v}" for k, v in params.items())
        out = subprocess.run([binary, "--gtest_filter=ImportVn2TerrainOracle.DISABLED_PrintPlanes",
                              "--gtest_also_run_disabled_tests"], env=env, capture_output=True, text=True,
                             check=True).stdout
        got = {}
        for line in out.splitlines():
            if line.startswith("@@ "):
                name, hexbytes = line[3:].split(" ", 1)
                got[name] = bytes.fromhex(hexbytes)
        want = generate(params)
        for name, plane in want.items():
            if name not in got:
                print(f"case {n}: plane {name} missing from the output")
                failures += 1
                continue
            if bytes(v & 255 for v in plane) != got[name]:
                first = next(i for i in range(N) if (plane[i] & 255) != got[name][i])
                print(f"case {n}: plane {name} differs first at cell {first}: "
                      f"model {plane[first] & 255}, importer {got[name][first]}")
                failures += 1
        classes = sorted(set(v & 7 for v in want["angle"]))
        print(f"case {n}: classes {classes}, max height {max(want['height'])}, "
              f"water cells {sum(1 for v in want['angle'] if v & 7 == 0)}")
    print(f"{len(CASES) * 5 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
