#!/usr/bin/python3
"""The first game's menu colours from a palette, written apart from the engine: for each palette
read from standard input (one line of 768 bytes in hex, 6-bit values), one line of output: the
highlight map (256 numbers), then the text, dim and ink colours."""
import sys


def colours(pal):
    entries = [tuple(pal[3 * i:3 * i + 3]) for i in range(256)]

    def nearest(target):
        best = min(range(256), key=lambda k: (sum((a - b) ** 2 for a, b in zip(entries[k], target)), k))
        return best

    highlight = [nearest(tuple(min(63, c * 13 // 10) for c in e)) for e in entries]
    sums = [sum(e) for e in entries]
    text = max(range(256), key=lambda k: (sums[k], k))
    dim = sorted(range(256), key=lambda k: sums[k])[170]
    ink = nearest((22, 13, 6))
    return highlight + [text, dim, ink]


for line in sys.stdin:
    line = line.strip()
    if line:
        print(" ".join(str(v) for v in colours(bytes.fromhex(line))))
