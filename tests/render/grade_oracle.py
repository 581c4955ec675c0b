#!/usr/bin/python3
"""Independent model of the colour grade, written from its description with numpy.

Usage: grade_oracle.py INPUT GRADE ROW...
INPUT holds the palette (768 bytes) and the shade table (16384 bytes); GRADE the program's
result: the 256 glow flags, then both table layers (2 x 2112 x 1089 x 4 bytes). The glow flags
must agree exactly and the named shade rows of both layers within 1 per byte. Prints one
summary line per check; exits 1 on a disagreement.
"""
import sys

import numpy as np

N = 33
STEP = 255.0 / 32.0
W, H = 1089, 2112
LAYER = W * H * 4


def round_half_away(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


def fit(samples, targets, weights, lam):
    """Rows of M (3 x 4) from weighted least squares with ridge lam, by numpy.linalg.solve."""
    x = np.hstack([samples, np.full((len(samples), 1), 255.0)])
    a = (x * weights[:, None]).T @ x + lam * np.eye(4)
    b = (x * weights[:, None]).T @ targets
    return np.linalg.solve(a, b).T  # 3 x 4


def predict(m, colours):
    x = np.hstack([colours, np.full((len(colours), 1), 255.0)])
    return x @ m.T


def classify(pal, shade):
    src = pal[1:]
    score = np.zeros(255)
    for _ in range(4):
        w = 1.0 - score
        num = np.zeros(255)
        den = np.zeros(255)
        for row in range(64):
            tgt = pal[shade[row, 1:]]
            keep = w != 0.0
            m = fit(src[keep], tgt[keep], w[keep], 0.0)
            p = predict(m, src)
            num += np.sum((src - p) * (tgt - p), axis=1)
            den += np.sum((src - p) ** 2, axis=1)
        score = np.where(den > 1e-6, np.clip(num / np.where(den > 1e-6, den, 1.0), 0.0, 1.0), 0.0)
    glow = np.zeros(256, dtype=np.uint8)
    glow[1:] = score > 0.5
    return glow, score


OFFSETS = np.array([(dr, dg, db) for dr in range(-4, 5) for dg in range(-4, 5) for db in range(-4, 5)])


def layer_row(pal, shade, members, row):
    """The 33 x 1089 x 4 block of one shade row, built from the member indices."""
    src = pal[members]
    tgt = pal[shade[row, members]]
    if len(members):
        m = fit(src, tgt, np.ones(len(members)), 255.0 * 255.0 / 2.0)
    else:
        m = np.zeros((3, 4))
    wsum = np.full((N, N, N), 0.02)  # indexed [r, g, b]
    esum = np.zeros((N, N, N, 3))
    if len(members):
        err = tgt - predict(m, src)
        centre = round_half_away(src / STEP).astype(int)
        for s, c, e in zip(src, centre, err):
            q = c + OFFSETS
            inside = np.all((q >= 0) & (q <= 32), axis=1)
            q = q[inside]
            d2 = np.sum((q * STEP - s) ** 2, axis=1)
            near = d2 <= 576.0
            q, d2 = q[near], d2[near]
            w = np.exp(-d2 / 128.0)
            np.add.at(wsum, (q[:, 0], q[:, 1], q[:, 2]), w)
            np.add.at(esum, (q[:, 0], q[:, 1], q[:, 2]), w[:, None] * e)
    k = np.arange(N) * STEP
    r, g, b = np.meshgrid(k, k, k, indexing="ij")
    grid = np.stack([r, g, b], axis=-1).reshape(-1, 3)
    colour = predict(m, grid).reshape(N, N, N, 3) + esum / wsum[..., None]
    colour = np.clip(round_half_away(colour), 0, 255)
    block = np.zeros((N, W, 4))
    for bi in range(N):
        # texel (x = b * 33 + r, y = g)
        block[:, bi * N:(bi + 1) * N, :3] = colour[:, :, bi, :].transpose(1, 0, 2)
    block[..., 3] = 255
    return block.astype(np.int64)


def main():
    data = np.fromfile(sys.argv[1], dtype=np.uint8)
    pal = data[:768].reshape(256, 3).astype(np.float64)
    shade = data[768:768 + 16384].reshape(64, 256).astype(np.int64)
    got = np.fromfile(sys.argv[2], dtype=np.uint8)
    rows = [int(r) for r in sys.argv[3:]]
    ok = True

    glow, score = classify(pal, shade)
    got_glow = got[:256]
    if not np.array_equal(glow, got_glow):
        ok = False
        diff = np.nonzero(glow != got_glow)[0]
        print(f"glow differs at {diff[:16].tolist()} (scores {score[diff[:16] - 1].round(4).tolist()})")
    near = np.abs(score - 0.5).min()
    print(f"glow: {int(glow.sum())} glowing, nearest score to 0.5 is {near:.4f} away")

    table = got[256:].reshape(2, H, W, 4).astype(np.int64)
    normal = [i for i in range(1, 256) if glow[i] == 0]
    glowing = [i for i in range(1, 256) if glow[i] == 1]
    for layer, members in ((0, normal), (1, glowing if glowing else normal)):
        for row in rows:
            want = layer_row(pal, shade, np.array(members, dtype=np.int64), row)
            have = table[layer, row * N:(row + 1) * N]
            worst = int(np.abs(want - have).max())
            print(f"layer {layer} row {row}: largest difference {worst}")
            if worst > 1:
                ok = False
    print("agree" if ok else "DISAGREE")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
