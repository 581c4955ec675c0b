#!/usr/bin/python3
"""Independent check of the impostor atlas packer: for random source sheets, every packed image
holds its source rectangle's texels (colour and material planes), images that share a source
rectangle share a place, distinct places never overlap, and uncovered texels are 0."""
import subprocess
import sys
import tempfile

import numpy as np


def planes(data, w, h, bpp):
    if bpp == 1:
        return [data.reshape(h, w)]
    colour = data[: w * h * 4].reshape(h, w, 4)
    material = data[w * h * 4:].reshape(h, w)
    return [colour, material]


def check(dump, seed, pixels):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([dump, str(seed), pixels, out], check=True)
        lines = open(f"{out}/layout.txt").read().split("\n")
        sw, sh, dw, dh, bpp = map(int, lines[0].split())
        images = [tuple(map(int, l.split())) for l in lines[1:] if l]
        src = np.fromfile(f"{out}/source.bin", dtype=np.uint8)
        dst = np.fromfile(f"{out}/packed.bin", dtype=np.uint8)
    assert src.size == sw * sh * bpp, (seed, pixels, "source size")
    assert dst.size == dw * dh * bpp, (seed, pixels, "packed size", dst.size, dw, dh)
    src_planes = planes(src, sw, sh, bpp)
    dst_planes = planes(dst, dw, dh, bpp)
    place_of = {}
    covered = np.zeros((dh, dw), dtype=np.int32)
    for (sx, sy, w, h, dx, dy) in images:
        assert dx + w <= dw and dy + h <= dh, (seed, pixels, "outside", sx, sy, w, h, dx, dy)
        for s, d in zip(src_planes, dst_planes):
            assert np.array_equal(s[sy:sy + h, sx:sx + w], d[dy:dy + h, dx:dx + w]), \
                (seed, pixels, "texels", sx, sy, w, h, dx, dy)
        key = (sx, sy, w, h)
        if key in place_of:
            assert place_of[key] == (dx, dy), (seed, pixels, "shared rectangle moved apart")
            continue
        place_of[key] = (dx, dy)
        covered[dy:dy + h, dx:dx + w] += 1
    assert covered.max(initial=0) <= 1, (seed, pixels, "overlap")
    for d in dst_planes:
        mask = covered == 0
        assert not d[mask].any(), (seed, pixels, "uncovered texel not 0")
    # The atlas is no higher than one shelf per distinct rectangle would make it.
    assert dh <= sum(h for (_, _, _, h) in place_of), (seed, pixels, "height")
    return len(images), len(place_of)


def main():
    dump = sys.argv[1]
    total = 0
    for seed in range(1, 41):
        for pixels in ("indexed8", "rgba8"):
            n, _ = check(dump, seed, pixels)
            total += n
    print(f"impostor pack oracle: {total} images checked")


if __name__ == "__main__":
    main()
