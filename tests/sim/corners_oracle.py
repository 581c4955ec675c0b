#!/usr/bin/env python3
"""Oracle for the first game's corner table: rebuilds all 2401 rows and corner words from the tile
list by rotating and mirroring every tile, and compares them with what the C++ build prints
(corners_oracle_dump). Usage: corners_oracle.py <path to corners_oracle_dump>."""
import subprocess
import sys

# The tile list: seven uniform tiles, 28 undescribed slots, then the described tiles.
DESCRIBED = """
6014 1100 1000 1010 0111 6644 6464 6466 4644 4400
4000 0444 0404 1333 1313 3111 1133 5111 1155 1515
1555 2525 5222 2555 5522 4433 4333 3434 3444 4555
5444 5454 4455 1212 2111 1222 1122 4111 1414 1444
1144 1611 6611 6161 6166 6600 6060 6066 0600 2151
1152 5152 2125 2215 5512 3341 4341 1143 1443 3431
1314 1646 1614 1664 1464 1641 1644 6404 0466 0406
0046 0644 6064 6061 1060 1600 1660 1610 1106 1040
1404 1400 1140 4104 1410 1554 4541 1145 1545 1415
1445 1604 6104 6655 6565 6566 5655 6633 6363 6366
3633 1556 6561 1165 1565 1615 1665 1336 6361 1163
1363 1613 1663
""".split()
ITEMS = [(v, v, v, v) for v in range(7)] + [None] * 28 + [tuple(int(ch) for ch in word) for word in DESCRIBED]
assert len(ITEMS) == 148

# The corners of a tile are numbered around it: 0, 1, 2, 3. Each orientation is a permutation that
# says which original corner lands at each place, with its code (bit 4 mirror, bits 5-6 turn).
ORIENTATIONS = [
    ((0, 1, 2, 3), 0x00),
    ((1, 0, 3, 2), 0x10),
    ((2, 3, 0, 1), 0x30),
    ((3, 2, 1, 0), 0x20),
    ((1, 2, 3, 0), 0x60),
    ((2, 1, 0, 3), 0x70),
    ((3, 0, 1, 2), 0x50),
    ((0, 3, 2, 1), 0x40),
]
# The eight orders form the symmetry group of the square: every one is distinct.
assert len({perm for perm, _ in ORIENTATIONS}) == 8


def index(corners):
    a, b, c, d = corners
    return ((a * 7 + b) * 7 + c) * 7 + d


def build(items):
    rows = [[] for _ in range(7 ** 4)]
    for k, item in enumerate(items):
        if item is None:
            continue
        for perm, code in ORIENTATIONS:
            row = rows[index(tuple(item[p] for p in perm))]
            if len(row) < 12:
                row.append((k, code))
    return rows


def word(row):
    if not row:
        return 1
    item, code = row[0]
    return code << 8 | item


def main():
    rows = build(ITEMS)
    words = [word(r) for r in rows]
    # Figures the table is documented with.
    assert sum(1 for r in rows if not r) == 1850, "empty rows"
    assert max(len(r) for r in rows) == 8
    assert words[0] == 0 and words[2400] == 6
    assert words[392] == 0x0024 and words[8] == 0x3024 and words[2069] == 0x0023 and words[83] == 0x6023

    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.splitlines()
    if len(out) != len(rows):
        sys.exit(f"dump has {len(out)} rows, expected {len(rows)}")
    bad = 0
    for i, line in enumerate(out):
        fields = line.split()
        got_index, count = int(fields[0]), int(fields[1])
        matches = [tuple(int(x) for x in f.split(":")) for f in fields[2:2 + count]]
        got_word = int(fields[2 + count], 16)
        if got_index != i or matches != rows[i] or got_word != words[i]:
            bad += 1
            if bad <= 10:
                print(f"row {i}: got {matches} word {got_word:#06x}, expected {rows[i]} word {words[i]:#06x}")
    if bad:
        sys.exit(f"{bad} of {len(rows)} rows differ")
    print(f"all {len(rows)} corner rows and words agree")


if __name__ == "__main__":
    main()
