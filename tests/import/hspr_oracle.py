#!/usr/bin/python3
"""Independent check of the HSPR decoder and the sprite atlas packer: seeded random sprite sets
(shared data, empty records, colour-0 literals, broken rows) are decoded and shelf-packed here
and by the importer; the atlas bytes, the index and the error texts must be the same."""
import json
import os
import random
import subprocess
import sys
import tempfile


def decode(dat, tab, substitute):
    if len(tab) % 6:
        return None, "HSPR TAB is %d bytes (not 6-byte entries)" % len(tab)
    sprites = []
    for i in range(len(tab) // 6):
        off = int.from_bytes(tab[i * 6:i * 6 + 4], "little")
        w, h = tab[i * 6 + 4], tab[i * 6 + 5]
        if w == 0 or h == 0:
            sprites.append(dict(id=i, w=0, h=0, frames=[]))
            continue
        img = bytearray(w * h)
        zeros, coloured = [], False
        p, x, y = off, 0, 0
        bad = False
        while y < h:
            if p >= len(dat):
                bad = True
                break
            c = dat[p] - 256 if dat[p] > 127 else dat[p]
            p += 1
            if c == 0:
                y, x = y + 1, 0
            elif c < 0:
                x -= c
                if x > w:
                    bad = True
                    break
            else:
                if x + c > w or p + c > len(dat):
                    bad = True
                    break
                for k in range(c):
                    img[y * w + x + k] = dat[p + k]
                    if dat[p + k] == 0:
                        zeros.append(y * w + x + k)
                    else:
                        coloured = True
                x += c
                p += c
        if bad:
            return None, "HSPR entry %d: RLE overruns row or data" % i
        if substitute and not coloured:
            for z in zeros:
                img[z] = substitute
        sprites.append(dict(id=i, w=w, h=h, frames=[bytes(img)]))
    return sprites, None


def pack(sprites, width):
    shelves = []  # [top, height, x]
    height = 0
    entries = []
    for s in sprites:
        if s["w"] > width:
            return None, None, "sprite %d wider than atlas" % s["id"]
        frames = []
        for _ in s["frames"]:
            for shelf in shelves:
                if shelf[1] >= s["h"] and shelf[2] + s["w"] <= width:
                    break
            else:
                shelf = [height, s["h"], 0]
                shelves.append(shelf)
                height += s["h"]
            frames.append({"x": shelf[2], "y": shelf[0]})
            shelf[2] += s["w"]
        entries.append({"id": s["id"], "group": s.get("group", s["id"]), "width": s["w"], "height": s["h"],
                        "flags": s.get("flags", 0), "frames": frames})
    atlas = bytearray(width * height)
    for s, e in zip(sprites, entries):
        for f, pos in zip(s["frames"], e["frames"]):
            for r in range(s["h"]):
                start = (pos["y"] + r) * width + pos["x"]
                atlas[start:start + s["w"]] = f[r * s["w"]:(r + 1) * s["w"]]
    index = {"atlas_width": width, "atlas_height": height, "sprites": entries, "pointer_base": 0}
    return bytes(atlas), index, None


def encode_sprite(rng, w, h, colour_zero):
    out = bytearray()
    for _ in range(h):
        x = 0
        while x < w and rng.random() < 0.85:
            if rng.random() < 0.3:
                n = rng.randint(1, min(128, w - x))
                out.append(256 - n)
            else:
                n = rng.randint(1, min(127, w - x))
                out.append(n)
                out += bytes(0 if colour_zero or rng.random() < 0.2 else rng.randint(1, 255) for _ in range(n))
            x += n
        out.append(0)
    return out


def random_set(rng):
    dat = bytearray(rng.randbytes(rng.randint(0, 3)))
    tab = bytearray()
    placed = []
    for _ in range(rng.randint(0, 40)):
        roll = rng.random()
        if roll < 0.1:
            tab += rng.randint(0, 2 ** 32 - 1).to_bytes(4, "little") + bytes([rng.choice([0, 7]), 0])
        elif roll < 0.2 and placed:
            tab += rng.choice(placed)
        else:
            w, h = rng.randint(1, 255 if rng.random() < 0.2 else 40), rng.randint(1, 40)
            rec = len(dat).to_bytes(4, "little") + bytes([w, h])
            dat += encode_sprite(rng, w, h, rng.random() < 0.15)
            placed.append(rec)
            tab += rec
    if rng.random() < 0.1 and dat:
        dat = dat[:rng.randint(0, len(dat) - 1)]
    if rng.random() < 0.05:
        tab += b"\x01"
    return bytes(dat), bytes(tab)


def main():
    dump = sys.argv[1]
    checked = 0
    with tempfile.TemporaryDirectory() as tmp:
        sets = []
        for seed in range(200):
            rng = random.Random(seed)
            dat, tab = random_set(rng)
            substitute = rng.choice([0, 0, 7, 200])
            width = rng.choice([256, 512, 1024, 100])
            folder = os.path.join(tmp, "set%03d" % seed)
            os.mkdir(folder)
            open(os.path.join(folder, "s.dat"), "wb").write(dat)
            open(os.path.join(folder, "s.tab"), "wb").write(tab)
            sets.append((seed, dat, tab, substitute, width, folder))
        jobs = os.path.join(tmp, "jobs.txt")
        with open(jobs, "w") as f:
            for seed, dat, tab, substitute, width, folder in sets:
                f.write("%s %s %d %d %s\n" % (os.path.join(folder, "s.dat"), os.path.join(folder, "s.tab"),
                                              substitute, width, folder))
        run = subprocess.run([dump, jobs], check=True, capture_output=True)
        results = run.stdout.decode().splitlines()
        assert len(results) == len(sets), (len(results), len(sets))
        for (seed, dat, tab, substitute, width, folder), said in zip(sets, results):
            said = said.strip()
            sprites, error = decode(dat, tab, substitute)
            if error is None:
                atlas, index, error = pack(sprites, width)
            if error is not None:
                assert said == error, (seed, said, error)
                assert not os.path.exists(os.path.join(folder, "atlas.bin")), (seed, "atlas written after an error")
                continue
            assert said == "ok", (seed, said)
            mine = open(os.path.join(folder, "atlas.bin"), "rb").read()
            text = open(os.path.join(folder, "index.json"), "rb").read()
            assert mine == atlas, (seed, "atlas bytes differ")
            assert text == json.dumps(index, indent=2, ensure_ascii=False).encode(), (seed, "index differs")
            checked += 1
    assert checked > 100, checked
    print("checked", checked, "packed sets")


if __name__ == "__main__":
    main()
