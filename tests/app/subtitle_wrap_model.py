#!/usr/bin/python3
"""The HUD's greedy word wrap, written apart from the engine. Standard input: a first line of 128
glyph advances (characters 0 to 127), then one case per line: the width limit and the text in hex.
For each case one line of output: the wrapped lines, each in hex, separated by spaces ("-" for
none)."""
import sys


def width(advances, text):
    return sum(advances[ord(c)] if ord(c) < 128 else advances[ord("?")] for c in text)


def wrap(advances, text, limit):
    lines, line = [], ""
    for word in text.split():
        if not line:
            line = word
        elif width(advances, line + " " + word) > limit:
            lines.append(line)
            line = word
        else:
            line = line + " " + word
    if line:
        lines.append(line)
    return lines


rows = sys.stdin.read().splitlines()
advances = [float(v) for v in rows[0].split()]
for row in rows[1:]:
    if not row:
        continue
    limit, _, text = row.partition(" ")
    lines = wrap(advances, bytes.fromhex(text).decode("utf-8"), float(limit))
    print(" ".join(l.encode("utf-8").hex() for l in lines) if lines else "-")
