#!/usr/bin/env python3
"""Model of the height rule of a collapsing second-game building, written from its description:
depth 255 keeps the height; a height at or below the depth falls to 0; otherwise one step of the
building's random word (r * 9377 + 9439, 32 bits, cut to 16 bits in a narrow world) chooses
h - d when r mod 50 < 21, else a second step gives (h + r2 mod 20 - d) mod 256. Runs random
12-cell walks (and longer) through vn2_collapse_oracle_dump and compares cell for cell.
Usage: vn2_collapse_oracle.py <path to vn2_collapse_oracle_dump>."""
import random
import subprocess
import sys


def step(r, narrow):
    r = (r * 9377 + 9439) & 0xFFFFFFFF
    return r & 0xFFFF if narrow else r


def walk(narrow, seed, cells):
    r = seed
    out = []
    for h, d in cells:
        if d == 255:
            out.append(h)
        elif h <= d:
            out.append(0)
        else:
            r = step(r, narrow)
            if r % 50 < 21:
                out.append(h - d)
            else:
                r = step(r, narrow)
                out.append((h + r % 20 - d) & 255)
    return out, r


def main():
    dump = sys.argv[1]
    rng = random.Random(2212)
    cases, expected = [], []
    for _ in range(4000):
        narrow = rng.randrange(2)
        seed = rng.randrange(1 << 32)
        if narrow:
            seed &= 0xFFFF
        n = rng.choice([12, 12, rng.randrange(1, 40)])
        cells = []
        for _ in range(n):
            h = rng.choice([rng.randrange(256), 255, 0, rng.randrange(250, 256)])
            d = rng.choice([255, rng.randrange(256), rng.randrange(8), h, max(h - 1, 0)])
            cells.append((h, d))
        heights, r = walk(narrow, seed, cells)
        cases.append('%d %d %d %s' % (narrow, seed, n, ' '.join('%d %d' % c for c in cells)))
        expected.append(' '.join(str(v) for v in heights + [r]))
    run = subprocess.run([dump], input='\n'.join(cases) + '\n', capture_output=True, text=True, check=True)
    got = run.stdout.splitlines()
    bad = [i for i, (g, e) in enumerate(zip(got, expected)) if g != e]
    if len(got) != len(expected):
        print('line count %d, expected %d' % (len(got), len(expected)))
        return 1
    for i in bad[:5]:
        print('case %d: %s\n  dump:  %s\n  model: %s' % (i, cases[i], got[i], expected[i]))
    print('%d walks, %d differ' % (len(cases), len(bad)))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
