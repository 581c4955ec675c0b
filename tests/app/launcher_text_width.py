#!/usr/bin/env python3
"""Advance widths of text lines in a TrueType font, read with fontTools (independent of FreeType).

usage: launcher_text_width.py FONT SIZE < lines
Per input line (UTF-8): the width at SIZE units, where the scale is SIZE / (ascender - descender)
of the hhea table: the first glyph's advance, then for each next glyph the pair kerning of the
kern table and its advance. Prints one width per line with six decimals.
"""
import sys

from fontTools.ttLib import TTFont


def main():
    font = TTFont(sys.argv[1])
    size = float(sys.argv[2])
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    pairs = {}
    if "kern" in font:
        for table in font["kern"].kernTables:
            if getattr(table, "format", 0) == 0:
                for pair, value in table.kernTable.items():
                    pairs.setdefault(pair, value)
    hhea = font["hhea"]
    scale = size / (hhea.ascent - hhea.descent)
    for line in sys.stdin.read().split("\n"):
        if not line:
            continue
        names = [cmap.get(ord(ch), ".notdef") for ch in line]
        width = 0.0
        for i, name in enumerate(names):
            if i > 0:
                width += pairs.get((names[i - 1], name), 0) * scale
            width += hmtx[name][0] * scale
        print("%.6f" % width)


if __name__ == "__main__":
    main()
