#!/usr/bin/python3
"""Independent check of the FMV decoder with ffmpeg's FLIC decoder. Seeded random movies of
well-formed frames (exact sizes, no zero counts, writes inside rows; chunks BRUN, LC, SS2, COPY,
BLACK, COLOR_256, PSTAMP, prefix frames) are written as FMV files for the decoder under test and,
behind a standard 128-byte FLC header, decoded by `ffmpeg -f flic ... -pix_fmt pal8`; the palette
indices of every picture must match (ffmpeg puts a 1024-byte palette after each frame)."""
import os
import random
import struct
import subprocess
import sys
import tempfile


def chunk(kind, payload):
    return struct.pack("<IH", len(payload) + 6, kind) + bytes(payload)


def frame(kind, chunks):
    body = b"".join(chunks)
    return struct.pack("<IHH", 16 + len(body), kind, len(chunks)) + bytes(8) + body


def split(rng, total, most):
    """Positive parts of `total`, each at most `most`."""
    parts = []
    while total > 0:
        n = rng.randint(1, min(most, total))
        parts.append(n)
        total -= n
    return parts


def brun(rng, w, h):
    out = bytearray()
    for _ in range(h):
        out.append(rng.randint(0, 255))  # packet count, unused
        for n in split(rng, w, 127):
            if rng.random() < 0.5:
                out += bytes([n, rng.randint(0, 255)])
            else:
                out += bytes([256 - n]) + rng.randbytes(n)
    return out


def row_packets(rng, w, unit, most):
    """(skip, length) pairs that keep inside a row of w pixels, lengths in multiples of unit."""
    packets, x = [], 0
    while len(packets) < 20 and rng.random() < 0.8:
        skip = rng.randint(0, min(255, w - x))
        room = (w - x - skip) // unit
        if room < 1:
            break
        n = rng.randint(1, min(most, room))
        packets.append((skip, n))
        x += skip + n * unit
    return packets


def lc(rng, w, h):
    first = rng.randint(0, h - 1)
    count = rng.randint(1, h - first)
    out = bytearray(struct.pack("<HH", first, count))
    for _ in range(count):
        packets = row_packets(rng, w, 1, 127)
        out.append(len(packets))
        for skip, n in packets:
            if rng.random() < 0.5:
                out += bytes([skip, n]) + rng.randbytes(n)
            else:
                out += bytes([skip, 256 - n, rng.randint(0, 255)])
    return out


def ss2(rng, w, h):
    body = bytearray()
    y, records = 0, 0
    while y < h and rng.random() < 0.85:
        if rng.random() < 0.2 and y + 1 < h:
            k = rng.randint(1, h - 1 - y)
            body += struct.pack("<H", 65536 - k)
            y += k
        if rng.random() < 0.2:
            body += struct.pack("<H", 0x8000 | rng.randint(0, 255))
        packets = row_packets(rng, w, 2, 127)
        body += struct.pack("<H", len(packets))
        for skip, n in packets:
            if rng.random() < 0.5:
                body += bytes([skip, n]) + rng.randbytes(2 * n)
            else:
                body += bytes([skip, 256 - n]) + rng.randbytes(2)
        y += 1
        records += 1
    return struct.pack("<H", records) + body


def colour(rng):
    packets, entry = [], 0
    while entry < 256 and len(packets) < 4:
        skip = rng.randint(0, min(20, 255 - entry))
        n = rng.randint(1, 256 - entry - skip)
        packets.append(bytes([skip, n & 0xFF]) + bytes(rng.randint(0, 63) for _ in range(3 * n)))
        entry += skip + n
    return struct.pack("<H", len(packets)) + b"".join(packets)


def movie(rng):
    w = rng.choice([64, 128])
    h = rng.randint(1, 48)
    frames = []
    if rng.random() < 0.3:
        frames.append(frame(0xF100, [chunk(99, rng.randbytes(5))]))
    first = rng.choice(["brun", "copy", "black"])
    start = {"brun": lambda: chunk(15, brun(rng, w, h)), "copy": lambda: chunk(16, rng.randbytes(w * h)),
             "black": lambda: chunk(13, b"")}[first]()
    frames.append(frame(0xF1FA, [chunk(4, colour(rng)), start]))
    pictures = 1
    for _ in range(rng.randint(1, 12)):
        chunks = []
        for _ in range(rng.randint(0, 3)):
            kind = rng.choice(["brun", "lc", "lc", "ss2", "ss2", "copy", "black", "colour", "pstamp"])
            if kind == "brun":
                chunks.append(chunk(15, brun(rng, w, h)))
            elif kind == "lc":
                chunks.append(chunk(12, lc(rng, w, h)))
            elif kind == "ss2":
                chunks.append(chunk(7, ss2(rng, w, h)))
            elif kind == "copy":
                chunks.append(chunk(16, rng.randbytes(w * h)))
            elif kind == "black":
                chunks.append(chunk(13, b""))
            elif kind == "colour":
                chunks.append(chunk(4, colour(rng)))
            else:
                chunks.append(chunk(18, rng.randbytes(rng.randint(0, 30))))
        frames.append(frame(0xF1FA, chunks))
        pictures += 1
    return w, h, pictures, b"".join(frames)


def main():
    dump = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        fmv, raw, flc = (os.path.join(tmp, n) for n in ("m.fmv", "m.raw", "m.flc"))
        total = 0
        for seed in range(60):
            rng = random.Random(seed)
            w, h, pictures, body = movie(rng)
            open(fmv, "wb").write(struct.pack("<IHHHH", 12, 0xAF12, pictures, w, h) + body)
            header = struct.pack("<IHHHHHHI", 128 + len(body), 0xAF12, pictures, w, h, 8, 0, 70)
            open(flc, "wb").write(header + bytes(128 - len(header)) + body)
            said = subprocess.run([dump, fmv, raw], check=True, capture_output=True).stdout.decode().strip()
            assert said == "ok %d" % pictures, (seed, said)
            mine = open(raw, "rb").read()
            theirs = subprocess.run(["ffmpeg", "-v", "error", "-f", "flic", "-i", flc, "-f", "rawvideo",
                                     "-pix_fmt", "pal8", "-fps_mode", "passthrough", "-"],
                                    check=True, capture_output=True).stdout
            size = w * h
            assert len(theirs) == pictures * (size + 1024), (seed, len(theirs), pictures, size)
            for k in range(pictures):
                a = mine[k * size:(k + 1) * size]
                b = theirs[k * (size + 1024):k * (size + 1024) + size]
                assert a == b, (seed, "picture", k, w, h)
            total += pictures
    print("matched", total, "pictures")


main()
