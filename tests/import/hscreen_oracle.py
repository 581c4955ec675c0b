#!/usr/bin/python3
"""Independent check of the interface screen decoders. A model of the mirrored run-length border
stream, written from the format's description, draws seeded random streams (rows of the usual
form and rows of every other shape, cut short or not) and must give the importer's picture or
its error text. The language texts are checked against python's own UTF-8 decoder with
replacement. Last, a synthetic HSCREEN0.DAT is decoded and its screens, border and portraits are
written with their palettes as PNG files into the output directory, for a look."""
import json
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image

W, H = 640, 480
SIZE = W * H
BORDER_CASES = 200
STRING_CASES = 300


def border(stream):
    pic = bytearray(SIZE)

    def put(at, value):
        if 0 <= at < SIZE:
            pic[at] = value

    tl, bl, tr, br = 0, SIZE - W, W, SIZE
    last, rows, covered, p = 0, 240, 0, 0
    while rows > 0:
        if len(stream) - p < 2:
            return None, "HSCREEN0: border stream truncated"
        word = int.from_bytes(stream[p:p + 2], "little", signed=True)
        at = p
        p += 2
        if word > 0:
            for j in range(word):
                if p >= len(stream):
                    return None, "HSCREEN0: border literal truncated"
                v = stream[p]
                p += 1
                put(tl + j, v)
                put(bl + j, v)
                put(tr - j, v)
                put(br - j, v)
            tl, bl, tr, br = tl + word, bl + word, tr - word, br - word
            last = word
        elif word < 0:
            k = -word
            covered += last + k
            tl, bl, tr, br = tl + k, bl + k, tr - k, br - k
        else:
            if rows >= 222 and at > 0:
                put(tl, stream[at - 1])
                put(bl, stream[at - 1])
            covered += last
            tl += W - covered
            bl -= covered + W
            tr += covered + W
            br += covered - W
            covered = 0
            rows -= 1
    return bytes(pic), None


def word(v):
    return (v & 0xFFFF).to_bytes(2, "little")


def literal(rng, n):
    return word(n) + bytes(rng.randrange(1, 256) for _ in range(n))


def well_formed_row(rng):
    out = bytearray()
    left = 320
    n = rng.randrange(1, 40)
    out += literal(rng, n)
    left -= n
    while left > 2 and rng.random() < 0.7:
        k = rng.randrange(1, min(left, 200))
        n = rng.randrange(1, max(2, min(left - k, 60)))
        out += word(-k) + literal(rng, n)
        left -= k + n
    return out + word(0)


def odd_row(rng):
    out = bytearray()
    for _ in range(rng.randrange(0, 5)):
        kind = rng.random()
        if kind < 0.4:
            out += word(-rng.choice([1, 7, 300, 640, 32768, rng.randrange(1, 32769)]))
        elif kind < 0.8:
            out += literal(rng, rng.choice([1, 5, 320, 400, rng.randrange(1, 700)]))
        else:
            out += word(-rng.randrange(1, 20)) + word(-rng.randrange(1, 20))
    return out + word(0)


def random_stream(rng):
    shape = rng.random()
    rows = bytearray()
    for _ in range(240):
        rows += well_formed_row(rng) if shape < 0.4 or rng.random() < 0.5 else odd_row(rng)
    if rng.random() < 0.3:
        rows = rows[:rng.randrange(0, len(rows) + 1)]
    if rng.random() < 0.2:
        rows += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 50)))
    return bytes(rows)


def language_texts(data):
    if len(data) <= 4785:
        return []
    pieces = data[4785:].split(b"\0")[:-1]
    return [p.decode("utf-8", "replace") for p in pieces[:471]]


def random_language(rng):
    alphabet = [b"a", b"Z", b" ", b"\0", b"\0", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\x80",
                b"\xc3", b"\xe2\x82", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\xff", b"\xf0\x9f",
                b"\xe0\x80", b"\xf8\x88\x80\x80\x80", b"\n", b"\t", b"\"", b"\\"]
    head = bytes(rng.randrange(256) for _ in range(rng.choice([10, 4785, 4785])))
    body = b"".join(rng.choice(alphabet) for _ in range(rng.choice([0, 5, 200, 3000])))
    if rng.random() < 0.1:
        body += b"\0" * 600
    return head + body


def png(path, data, width, height, palette):
    img = Image.frombytes("P", (width, height), bytes(data))
    img.putpalette(bytes(palette))
    img.save(path)


def main():
    dump, png_dir = sys.argv[1], sys.argv[2]
    rng = random.Random(56)
    failures = 0
    errors = 0
    with tempfile.TemporaryDirectory() as tmp:
        streams = [random_stream(rng) for _ in range(BORDER_CASES)]
        args = []
        for case, stream in enumerate(streams):
            src, out = os.path.join(tmp, "b%d.in" % case), os.path.join(tmp, "b%d.out" % case)
            with open(src, "wb") as f:
                f.write(stream)
            args += [src, out]
        subprocess.run([dump, "border", *args], check=True)
        for case, stream in enumerate(streams):
            got = open(os.path.join(tmp, "b%d.out" % case), "rb").read()
            want, err = border(stream)
            if err is not None:
                errors += 1
                want = ("error: " + err).encode()
            if got != want:
                print("border case %d differs (want %s)" % (case, err or "a picture"))
                failures += 1

        tables = [random_language(rng) for _ in range(STRING_CASES)]
        args = []
        for case, data in enumerate(tables):
            src, out = os.path.join(tmp, "s%d.in" % case), os.path.join(tmp, "s%d.out" % case)
            with open(src, "wb") as f:
                f.write(data)
            args += [src, out]
        subprocess.run([dump, "strings", *args], check=True)
        for case, data in enumerate(tables):
            got = json.loads(open(os.path.join(tmp, "s%d.out" % case), "rb").read().decode("utf-8"))
            if got != language_texts(data):
                print("strings case %d differs" % case)
                failures += 1

        os.makedirs(png_dir, exist_ok=True)
        screens = os.path.join(tmp, "screens")
        os.mkdir(screens)
        run = subprocess.run([dump, "screens", "3", screens], capture_output=True, check=True)
        if run.stdout:
            print("screens:", run.stdout.decode())
            return 1

        def raw(name):
            return open(os.path.join(screens, name), "rb").read()

        want, err = border(raw("border-stream.bin"))
        if err is not None or raw("worldmap-border.bin") != want:
            print("border of the synthetic file differs")
            failures += 1
        png(os.path.join(png_dir, "worldmap-bg.png"), raw("worldmap-bg.bin"), 1280, 960, raw("worldmap-pal.bin"))
        png(os.path.join(png_dir, "worldmap-border.png"), raw("worldmap-border.bin"), W, H, raw("worldmap-pal.bin"))
        png(os.path.join(png_dir, "menu-bg.png"), raw("menu-bg.bin"), W, H, raw("menu-pal.bin"))
        png(os.path.join(png_dir, "lobby-bg.png"), raw("lobby-bg.bin"), W, H, raw("lobby-pal.bin"))
        sizes = [(136, 348), (180, 352), (150, 337), (164, 370), (156, 369), (180, 352), (165, 349), (140, 342)]
        for i, (w, h) in enumerate(sizes):
            png(os.path.join(png_dir, "portrait-%d.png" % i), raw("portrait-%d.bin" % i), w, h,
                raw("portrait-%d-pal.bin" % i))
    if failures:
        print(failures, "failures")
        return 1
    print("checked %d border streams (%d of them failing) and %d string tables; PNG files in %s" %
          (BORDER_CASES, errors, STRING_CASES, png_dir))
    return 0


if __name__ == "__main__":
    sys.exit(main())
