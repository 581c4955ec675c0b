#!/usr/bin/env python3
"""Model of the cave drip's cell search, written from its description, compared with what the C++
build prints (cave_drip_dump) over random world words, seat positions, headings and planes.
Usage: cave_drip_model.py <path to cave_drip_dump>."""
import random
import struct
import subprocess
import sys

from trig_tables import COS, SIN

M32 = 0xFFFFFFFF


def step(x):
    return (x * 9377 + 9439) & M32


def drip(rand, x, y, heading, typ, angle):
    """Returns (new rand, cell or None)."""
    first = step(rand)
    second = step(first)
    r1, r2 = first % 20, second % 20
    h = heading & 0x7FF
    # Ten cells ahead: products as unsigned 32-bit, shifted logically; coordinates wrap at 16 bits.
    bx = (x + (((SIN[h] & M32) * 2560 & M32) >> 16)) & 0xFFFF
    by = (y - (((COS[h] & M32) * 2560 & M32) >> 16)) & 0xFFFF
    c = ((bx + 128) >> 8) % 256
    r = ((by + 128) >> 8) % 256

    def ok(col, row):
        cell = (row % 256) * 256 + (col % 256)
        return typ[cell] == 0 and not (angle[cell] & 8)

    col0, row0 = c + r1 - 10, r + r2 - 10
    if ok(col0, row0):
        return second, (col0 % 256, row0 % 256)
    if r1 <= 8 and ok(col0 + 11, row0):
        return second, ((col0 + 11) % 256, row0 % 256)
    if r2 > 18:
        return second, None
    for row in range(row0 + 1, row0 + 19 - r2 + 1):
        for col in (c - 10, c + 1):
            if ok(col, row):
                return second, (col % 256, row % 256)
    return second, None


def main():
    dump = sys.argv[1]
    rng = random.Random(2105)
    cases = 0
    found = 0
    for density in (0.0, 0.3, 0.7, 0.95, 1.0):
        typ = bytes(0 if rng.random() >= density else rng.randrange(1, 256) for _ in range(65536))
        angle = bytes(rng.randrange(256) if rng.random() < density else rng.randrange(256) & ~8 for _ in range(65536))
        records = []
        for _ in range(1500):
            records.append((rng.randrange(1 << 32), rng.randrange(65536), rng.randrange(65536), rng.randrange(4096)))
        data = typ + angle + struct.pack("<I", len(records))
        data += b"".join(struct.pack("<IHHH", *rec) for rec in records)
        out = subprocess.run([dump], input=data, capture_output=True, check=True).stdout.decode().splitlines()
        if len(out) != len(records):
            sys.exit(f"model: {len(out)} lines for {len(records)} records")
        for rec, line in zip(records, out):
            rand, cell = drip(rec[0], rec[1], rec[2], rec[3], typ, angle)
            want = f"{rand} none" if cell is None else f"{rand} {cell[0]} {cell[1]}"
            if line != want:
                sys.exit(f"model: record {rec}: program {line!r}, model {want!r}")
            cases += 1
            found += cell is not None
    print(f"{cases} cases agree ({found} drips placed)")


if __name__ == "__main__":
    main()
