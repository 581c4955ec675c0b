#!/usr/bin/env python3
"""Oracle for the model 12 builder's site choice, written from the rule's description: the house
shape search from (rand mod 60) + 17 through the building flags (bit 1), cycling 17..75, 17 after 77
misses; the margins from the castle shape row (width or depth x 128 + 768, 1024 beyond the table);
the site on one of four sides of the house in 16-bit arithmetic. Compares with what the C++ prints.
Usage: vn2_m12_site_oracle.py <path to the dump program>."""
import subprocess
import sys


def shape_index(flags, rand):
    i = rand % 60 + 17
    for _ in range(77):
        if i < len(flags) and flags[i] & 2:
            return i
        i += 1
        if i >= 76:  # a start of 76 is tested once, then the cycle goes on from 17
            i = 17
    return 17


def margins(shapes, s):
    if s < len(shapes):
        w, d = shapes[s]
        return w * 128 + 768, d * 128 + 768
    return 1024, 1024


def site(shapes, s, side, hx, hy, hw, hd, r1, r2):
    h, g = margins(shapes, s)
    o, v = (r1 % 3) * 256, (r2 % 3) * 256
    if side == 0:
        x, y = hx + hw + h + o + 256, hy + v - 1280
    elif side == 1:
        x, y = hx - ((hw + h + o) & 0xFFFF) - 256, hy + v - 1280
    elif side == 2:
        x, y = hx + o - 1280, hy + hd + g + v + 256
    else:
        x, y = hx + o - 1280, hy - ((hd + g + v) & 0xFFFF) - 256
    return x & 0xFFFF, y & 0xFFFF, h, g


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.splitlines()
    flags, shapes = [], []
    cases = failures = 0
    for line in out:
        words = line.split()
        if words[0] == "T":
            flags = [int(w) for w in words[1:]]
        elif words[0] == "S":
            nums = [int(w) for w in words[1:]]
            shapes = list(zip(nums[0::2], nums[1::2]))
        else:
            rand, side, hx, hy, hw, hd, r1, r2, shape, x, y, mx, my = (int(w) for w in words[1:])
            s = shape_index(flags, rand)
            want = (s,) + site(shapes, s, side, hx, hy, hw, hd, r1, r2)
            got = (shape, x, y, mx, my)
            cases += 1
            if want != got:
                failures += 1
                if failures <= 10:
                    print(f"mismatch: {line}: oracle {want}")
    print(f"{cases} cases, {failures} mismatches")
    if cases < 1000:
        print("too few cases")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
