#!/usr/bin/python3
"""Independent check of the menu movie reduction: seeded random clips (with and without a
palette, a palette equal to the menu's, menu palettes with repeated colours for ties, clips of
0 to 4 frames, timer region masks) are remapped, masked and cropped here with numpy and by the
importer; frames, mask, meta text and error texts must be the same."""
import json
import os
import random
import subprocess
import sys
import tempfile

import numpy as np


def remap(menu_pal, clip_pal, frames):
    if clip_pal is None or (len(menu_pal) == 768 and bytes(clip_pal) == bytes(menu_pal)):
        return frames
    src = np.frombuffer(bytes(clip_pal), dtype=np.uint8).reshape(256, 3).astype(np.int64)
    dst = np.frombuffer(bytes(menu_pal), dtype=np.uint8).reshape(256, 3).astype(np.int64)
    dist = ((src[:, None, :] - dst[None, :, :]) ** 2).sum(axis=2)
    table = dist.argmin(axis=1).astype(np.uint8)  # argmin keeps the lowest index of a tie
    table[0] = 0
    return [table[f] for f in frames]


def reduce(mode, w, h, frames, menu_pal, bg, regions):
    mask = np.zeros(w * h, dtype=np.uint8)
    for a, b in zip(frames, frames[1:]):
        mask[a != b] = 1
    if mode == "timer" and frames:
        pal = np.frombuffer(bytes(menu_pal), dtype=np.uint8).reshape(256, 3).astype(np.int64)
        first = frames[0]
        n = min(len(mask), 64000)
        c1 = pal[first[:n]]
        c2 = pal[bg[:n]]
        far = np.abs(c1 - c2).sum(axis=1) > 15
        marked = (regions[:n] == 11) & (mask[:n] == 0) & (first[:n] != 0) & far
        mask[:n][marked] = 1
    grid = mask.reshape(h, w)
    ys, xs = np.nonzero(grid)
    if len(xs) == 0:
        return None, "movie has no animated pixels"
    x0, x1, y0, y1 = xs.min(), xs.max(), ys.min(), ys.max()
    crop = b"".join(f.reshape(h, w)[y0:y1 + 1, x0:x1 + 1].tobytes() for f in frames)
    meta = {"frames": len(frames), "h": int(y1 - y0 + 1), "w": int(x1 - x0 + 1), "x": int(x0), "y": int(y0)}
    return (crop, grid[y0:y1 + 1, x0:x1 + 1].tobytes(), meta), None


def meta_text(meta):
    return "{\n" + ",\n".join('  "%s": %d' % (k, meta[k]) for k in sorted(meta)) + "\n}"


def random_palette(rng):
    return bytearray(rng.randrange(256) for _ in range(768))


def main():
    dump = sys.argv[1]
    rng = random.Random(20261214)
    nrng = np.random.default_rng(20261214)
    runs = 0
    with tempfile.TemporaryDirectory() as tmp:
        for case in range(60):
            mode = ("globe", "timer", "scroll")[case % 3]
            w, h = (320, 200) if mode == "timer" or case % 4 == 0 else (rng.randrange(1, 40), rng.randrange(1, 30))
            menu_pal = random_palette(rng)
            for _ in range(40):  # repeated colours make ties
                i, j = rng.randrange(256), rng.randrange(256)
                menu_pal[3 * j:3 * j + 3] = menu_pal[3 * i:3 * i + 3]
            kind = rng.randrange(4)
            clip_pal = None if kind == 0 else (bytearray(menu_pal) if kind == 1 else random_palette(rng))
            if kind == 3:  # clip colours copied from menu entries: exact matches and ties
                for _ in range(100):
                    i, j = rng.randrange(256), rng.randrange(256)
                    clip_pal[3 * i:3 * i + 3] = menu_pal[3 * j:3 * j + 3]
            count = rng.randrange(5)
            base = nrng.integers(0, 256, w * h, dtype=np.uint8)
            frames = []
            for k in range(count):
                f = base.copy()
                for _ in range(rng.randrange(0, 6)):
                    f[rng.randrange(w * h)] = rng.randrange(256)
                frames.append(f)
            bg = nrng.integers(0, 256, 64000, dtype=np.uint8)
            regions = np.zeros(64000, dtype=np.uint8)
            if mode == "timer":
                x0, y0 = rng.randrange(300), rng.randrange(180)
                for y in range(y0, y0 + rng.randrange(1, 20)):
                    regions[y * 320 + x0:y * 320 + x0 + rng.randrange(1, 20)] = 11
                if case % 6 == 1:
                    regions[:] = 0
                    regions[rng.randrange(64000)] = 11
            names = {}
            for name, data in (("frames", b"".join(f.tobytes() for f in frames)), ("menu", bytes(menu_pal)),
                               ("bg", bg.tobytes()), ("regions", regions.tobytes())):
                names[name] = os.path.join(tmp, name + ".bin")
                with open(names[name], "wb") as fh:
                    fh.write(data)
            pal_arg = "-"
            if clip_pal is not None:
                pal_arg = os.path.join(tmp, "clippal.bin")
                with open(pal_arg, "wb") as fh:
                    fh.write(bytes(clip_pal))
            out = os.path.join(tmp, "out%d" % case)
            os.mkdir(out)
            got = subprocess.run([dump, mode, str(w), str(h), names["frames"], pal_arg, names["menu"], names["bg"],
                                  names["regions"], out], capture_output=True, text=True, check=True).stdout.strip()
            frames = remap(menu_pal, clip_pal, frames)
            if mode == "scroll":
                want = "ok" if frames else "scroll movie has no frames"
                if got != want:
                    sys.exit("case %d: %s, want %s" % (case, got, want))
                if frames and open(os.path.join(out, "frames.bin"), "rb").read() != frames[-1].tobytes():
                    sys.exit("case %d: scroll backdrop differs" % case)
                runs += 1
                continue
            result, error = reduce(mode, w, h, frames, menu_pal, bg, regions)
            if error is not None:
                if got != error:
                    sys.exit("case %d (%s): %s, want %s" % (case, mode, got, error))
                runs += 1
                continue
            if got != "ok":
                sys.exit("case %d (%s): %s, want ok" % (case, mode, got))
            crop, mask, meta = result
            if open(os.path.join(out, "frames.bin"), "rb").read() != crop:
                sys.exit("case %d (%s): frames differ (%s)" % (case, mode, meta))
            if open(os.path.join(out, "mask.bin"), "rb").read() != mask:
                sys.exit("case %d (%s): mask differs" % (case, mode))
            if open(os.path.join(out, "meta.json")).read() != meta_text(meta):
                sys.exit("case %d (%s): meta %s, want %s" % (case, mode, open(os.path.join(out, "meta.json")).read(),
                                                             meta_text(meta)))
            runs += 1
    print("%d clips agree" % runs)


if __name__ == "__main__":
    main()
