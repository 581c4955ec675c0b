#!/usr/bin/python3
"""Independent check of the TMAPS decoder and the world sprite packing: seeded random archives
(stills, animations carried by compact FLC streams, broken streams, corrupt and empty entries,
groups, bad TABs, sprites too wide or too tall for one atlas width) are decoded and packed here
and by the importer; the notes, the error texts, sprites.bin and sprites.json must be the same.
A few atlases are written as PNG pictures beside the test for a look."""
import json
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hspr_oracle import pack  # noqa: E402  the shelf packer written for the HSPR check


def u16(b, at):
    return int.from_bytes(b[at:at + 2], "little")


def u32(b, at):
    return int.from_bytes(b[at:at + 4], "little")


class Flc(Exception):
    pass


def flc_frames(w, h, seed, stream):
    """The images of a compact FLC stream (COPY, passed-over and unknown chunks only)."""
    if len(stream) < 6:
        raise Flc("truncated FLC stream")
    count, length = u16(stream, 0), u32(stream, 2)
    if 6 + length > len(stream):
        raise Flc("truncated FLC stream")
    area = stream[6:6 + length]
    images, canvas, f = [bytes(seed)], bytearray(seed), 0
    for _ in range(count):
        if len(area) - f < 6:
            raise Flc("truncated FLC stream")
        magic = u16(area, f + 4)
        if magic != 0xF1FA:
            raise Flc("FRAME chunk magic 0x%04x, expected 0xf1fa" % magic)
        if len(area) - f < 8:
            raise Flc("truncated FLC stream")
        size = u32(area, f)
        if size < 16 or size > len(area) - f:
            raise Flc("truncated FLC stream")
        end, chunks, p = f + size, u16(area, f + 6), f + 16
        for _ in range(chunks):
            if end - p < 6:
                raise Flc("truncated FLC stream")
            csize = u32(area, p)
            if csize < 6 or csize > end - p:
                raise Flc("truncated FLC stream")
            ctype = u16(area, p + 4)
            payload = area[p + 6:p + csize]
            if ctype == 16:
                if len(payload) < w * h:
                    raise Flc("truncated FLC stream")
                canvas[:] = payload[:w * h]
            elif ctype not in (4, 11):
                raise Flc("unknown FLC sub-chunk type %d" % ctype)
            p += csize
        images.append(bytes(canvas))
        f = end
    return images


def decode(dat, tab):
    """(sprites, notes, None) or (None, None, error text)."""
    if len(tab) == 0 or len(tab) % 10:
        return None, None, "TAB length %d is not a multiple of 10" % len(tab)
    n = len(tab) // 10
    entries = []
    for i in range(n - 1):
        start, end, head = u32(tab, i * 10 + 4), u32(tab, i * 10 + 14), u16(tab, i * 10 + 8)
        if end < start or end > len(dat):
            return None, None, "TAB offsets not monotonic or beyond DAT end"
        if head > i or any(entries[k]["group"] != head for k in range(head, i)):
            return None, None, "entry %d: group head is not a preceding index" % i
        entries.append(dict(group=head, start=start, end=end, unpacked=u32(tab, i * 10)))
    if u32(tab, (n - 1) * 10 + 4) != len(dat):
        return None, None, "TAB offsets not monotonic or beyond DAT end"
    sprites, notes = [], []
    for i, e in enumerate(entries):
        payload = dat[e["start"]:e["end"]]
        if len(payload) != e["unpacked"]:
            return None, None, "entry %d: TAB says %d bytes, RNC yields %d" % (i, e["unpacked"], len(payload))
        s = dict(id=i, group=e["group"], flags=0, w=0, h=0, frames=[])
        sprites.append(s)
        if len(payload) <= 1:
            continue
        if len(payload) < 6:
            return None, None, "entry %d: malformed texture payload" % i
        s["flags"], s["w"], s["h"] = u16(payload, 0), u16(payload, 2), u16(payload, 4)
        image = s["w"] * s["h"]
        animated = s["flags"] & 1
        if not animated and len(payload) == 6 + image:
            s["frames"] = [payload[6:]]
        elif animated and len(payload) > 6 + image:
            try:
                s["frames"] = flc_frames(s["w"], s["h"], payload[6:6 + image], payload[6 + image:])
            except Flc as error:
                notes.append("sprite %d: undecodable FLC stream (%s) — baked frame-less" % (i, error))
        else:
            notes.append("sprite %d: %dx%d with %d-byte payload (flags 0x%04x) — corrupt entry, baked frame-less"
                         % (i, s["w"], s["h"], len(payload), s["flags"]))
    return sprites, notes, None


def pack_world(sprites):
    width = 1024
    atlas, index, error = pack(sprites, width)
    while error is None and index["atlas_height"] > 8192 and width < 8192:
        width *= 2
        atlas, index, error = pack(sprites, width)
    return atlas, index, error


def stream(rng, w, h):
    frames = bytearray()
    count = rng.randint(0, 4)
    for _ in range(count):
        chunks = bytearray()
        nchunks = rng.randint(0, 3)
        for _ in range(nchunks):
            kind = rng.choice([16, 16, 4, 11, 99 if rng.random() < 0.1 else 16])
            body = rng.randbytes(w * h) if kind == 16 else rng.randbytes(rng.randint(0, 5))
            chunks += (6 + len(body)).to_bytes(4, "little") + kind.to_bytes(2, "little") + body
        magic = 0xF1FA if rng.random() < 0.95 else rng.randint(0, 0xFFFF)
        frames += (16 + len(chunks)).to_bytes(4, "little") + magic.to_bytes(2, "little")
        frames += nchunks.to_bytes(2, "little") + bytes(8) + chunks
    out = bytearray(count.to_bytes(2, "little") + len(frames).to_bytes(4, "little") + frames)
    if rng.random() < 0.1 and out:
        out = out[:rng.randint(0, len(out) - 1)]
    return bytes(out)


def payload(rng, tall, fault):
    roll = rng.random()
    if fault == "malformed":
        return rng.randbytes(rng.randint(2, 5))
    if roll < 0.05:
        return rng.randbytes(rng.randint(0, 1))
    flags = rng.choice([0, 0x100, 0x1100, 0x2400]) | (1 if roll < 0.35 else 0)
    if tall:
        w, h = rng.randint(500, 1024), rng.randint(600, 1200)
    elif fault == "wide":
        w, h = rng.randint(1025, 1100), 1
    else:
        w, h = rng.randint(0, 40), rng.randint(0, 40)
    image = rng.randbytes(w * h)
    head = flags.to_bytes(2, "little") + w.to_bytes(2, "little") + h.to_bytes(2, "little")
    if flags & 1:
        return head + image + stream(rng, w, h)
    if rng.random() < 0.08:
        return head + image[:len(image) // 2] + rng.randbytes(rng.randint(0, 3))
    return head + image


def random_archive(rng):
    """An archive with at most one fault that ends the decode or the packing."""
    tall = rng.random() < 0.08
    fault = None if tall else rng.choice([None] * 8 + ["group", "size", "malformed", "wide", "tab", "end"])
    count = rng.randint(9, 12) if tall else rng.randint(1, 30)
    faulty = rng.randrange(count)
    dat, tab, groups = bytearray(), bytearray(), []
    for i in range(count):
        body = payload(rng, tall, fault if i == faulty else None)
        head = groups[-1] if i and rng.random() < 0.4 else i
        if fault == "group" and i == faulty:
            head = rng.randint(0, i + 1)
        groups.append(head)
        unpacked = len(body) + (1 if fault == "size" and i == faulty else 0)
        tab += unpacked.to_bytes(4, "little") + len(dat).to_bytes(4, "little") + head.to_bytes(2, "little")
        dat += body
    tab += bytes(4) + len(dat).to_bytes(4, "little") + bytes(2)
    if fault == "tab":
        tab = tab[:-rng.randint(1, 9)]
    if fault == "end":
        dat += b"\x00"
    return bytes(dat), bytes(tab)


def write_png(path, atlas, index):
    try:
        from PIL import Image
    except ImportError:
        return
    if not atlas:
        return
    picture = Image.frombytes("P", (index["atlas_width"], index["atlas_height"]), atlas)
    picture.putpalette([v for i in range(256) for v in ((i * 7) % 256, (i * 13) % 256, (i * 29) % 256)])
    picture.save(path)


def main():
    dump = sys.argv[1]
    checked = widened = pictures = 0
    with tempfile.TemporaryDirectory() as tmp:
        archives = []
        for seed in range(120):
            rng = random.Random(seed)
            dat, tab = random_archive(rng)
            folder = os.path.join(tmp, "archive%03d" % seed)
            os.mkdir(folder)
            open(os.path.join(folder, "t.dat"), "wb").write(dat)
            open(os.path.join(folder, "t.tab"), "wb").write(tab)
            archives.append((seed, dat, tab, folder))
        jobs = os.path.join(tmp, "jobs.txt")
        with open(jobs, "w") as f:
            for seed, dat, tab, folder in archives:
                f.write("%s %s %s\n" % (os.path.join(folder, "t.dat"), os.path.join(folder, "t.tab"), folder))
        run = subprocess.run([dump, jobs], check=True, capture_output=True)
        outputs, current = [], []
        for line in run.stdout.decode().splitlines():
            if line == "end":
                outputs.append(current)
                current = []
            else:
                current.append(line)
        assert not current and len(outputs) == len(archives), (len(outputs), len(archives))
        for (seed, dat, tab, folder), said in zip(archives, outputs):
            written = os.path.exists(os.path.join(folder, "sprites.bin"))
            sprites, notes, error = decode(dat, tab)
            if error is not None:
                assert said == [error], (seed, said, error)
                assert not written, (seed, "sprites written after an error")
                continue
            atlas, index, error = pack_world(sprites)
            if error is not None:
                assert said == ["note: " + n for n in notes] + [error], (seed, said, error)
                assert not written, (seed, "sprites written after an error")
                continue
            assert said == ["note: " + n for n in notes] + ["ok"], (seed, said, notes)
            mine = open(os.path.join(folder, "sprites.bin"), "rb").read()
            text = open(os.path.join(folder, "sprites.json"), "rb").read()
            assert mine == atlas, (seed, "sprites.bin differs")
            assert text == json.dumps(index, indent=2, ensure_ascii=False).encode(), (seed, "sprites.json differs")
            checked += 1
            widened += index["atlas_width"] > 1024
            if pictures < 3 and index["atlas_height"] > 0:
                write_png("tmaps-atlas-%d.png" % seed, atlas, index)
                pictures += 1
    assert checked > 60 and widened > 2, (checked, widened)
    print("checked", checked, "archives,", widened, "widened")


if __name__ == "__main__":
    main()
