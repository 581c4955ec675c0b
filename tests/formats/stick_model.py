#!/usr/bin/env python3
"""Brute-force model of the stick inversion of retail captures.

Reads lines "p t m" (previous state, target state, stick mode) and prints, per line, the stick
value x in -128..127 of smallest magnitude (the negative one on a tie) with
  p + trunc(trunc((2x - p) / 4) * (4 - m) / 4) == t   when m is not 0,
  p + trunc((2x - p) / 4) == t                        otherwise,
or "none" when no x fits. Written from the rule alone, by trying every x.
"""
import sys


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def fits(p, t, m, x):
    step = trunc_div(2 * x - p, 4)
    if m != 0:
        step = trunc_div(step * (4 - m), 4)
    return p + step == t


def main():
    out = []
    for line in sys.stdin:
        if not line.strip():
            continue
        p, t, m = (int(v) for v in line.split())
        found = [x for x in range(-128, 128) if fits(p, t, m, x)]
        if not found:
            out.append("none")
        else:
            out.append(str(min(found, key=lambda x: (abs(x), x))))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
