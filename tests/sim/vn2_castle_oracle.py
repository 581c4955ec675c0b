#!/usr/bin/python3
"""Independent model of two second-game castle rules, checked against the engine's dump program.

Painter heights: a growth or repaint painter run to its end over random shape tables (rows that run
past the blob, rows wider than the footprint, no-cell pairs, cells with only a type), random tiers
(negative ones and ones past the table), bases, clamp flags, map-edge centres and castles whose
repaint countdown holds the painter back: every height of the map must agree, at the end and after
a random tick of the run, and so must the tick count.
The model: 18 steps with divisors 18 down to 1; per step, rows 1 .. the row index centred in the
footprint set each covered footprint cell's delta to (height byte + z / 32) - height, later rows
winning; then every cell with a delta moves by delta / divisor (truncated), wrapping in 8 bits.

Growth refusal map: castle_can_grow for random tiers, shapes, centres and neighbour castles, first
on clean terrain and then with one locked cell (angle bit 7, or the covered bit 3, which only a
cave level honours) planted in each cell around the castle in turn.

The switch RUV_NO_VN2_PAINTER_ROW_VERBATIM is run both ways. With --plant-floor the painter model
divides with floor division, with --plant-columns the growth model keeps the refused columns'
second start on every row; either way the comparison must fail.

Usage: vn2_castle_oracle.py DUMP [--plant-floor | --plant-columns]
"""
import os
import random
import subprocess
import sys

PLANT_FLOOR = "--plant-floor" in sys.argv[2:]
PLANT_COLUMNS = "--plant-columns" in sys.argv[2:]


def i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def i8(v):
    v &= 0xFF
    return v - 0x100 if v >= 0x80 else v


def trunc_div(a, b):
    if PLANT_FLOOR:
        return a // b
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


# ---- World description shared by both kinds --------------------------------------------------


def random_shapes(rng):
    """Rows of (offset, w, h) and the blob of (type, height) pairs they read."""
    count = rng.choice([1, 2, 4, 8, 8, 8, 9])
    blob = []
    rows = []
    for r in range(count):
        w = rng.choice([0, 1, 2, 3, 5, 8, 11, 14, 17, 20, 23, 30])
        h = rng.choice([0, 1, 2, 4, 5, 9, 12, 16, 19, 26])
        if rng.random() < 0.15 and blob:
            offset = rng.randrange(0, len(blob))  # shares bytes with earlier rows
        else:
            offset = len(blob)
            for _ in range(w * h):
                kind = rng.random()
                if kind < 0.1:
                    blob += [255, 255]
                elif kind < 0.2:
                    blob += [rng.choice([9, 3, 12, 25]), 255]
                elif kind < 0.3:
                    blob += [255, rng.randrange(0, 256)]
                else:
                    blob += [rng.choice([255, 9, 2, 16, 40]), rng.randrange(0, 120)]
        rows.append((offset, w, h))
    if rng.random() < 0.3 and rows:
        # The last row runs past the blob's end: it is never used.
        o, w, h = rows[-1]
        if w * h > 0:
            blob = blob[: o + 2 * w * h - 1]
    return rows, blob


def row_usable(rows, blob, r):
    if r < 0 or r >= len(rows):
        return None
    o, w, h = rows[r]
    if o + 2 * w * h > len(blob):
        return None
    return rows[r]


def pair(blob, row, i, j):
    o, w, _ = row
    at = o + 2 * (j * w + i)
    return blob[at], blob[at + 1]


def world_text(kind, cave, rows, blob, ground, cells):
    parts = [kind, str(cave), str(len(rows))]
    for o, w, h in rows:
        parts += [str(o), str(w), str(h)]
    parts.append(bytes(blob).hex() if blob else "-")
    parts += [str(ground), str(len(cells))]
    for (cx, cy), h in cells.items():
        parts += [str(cx), str(cy), str(h)]
    return parts


# ---- Painter -------------------------------------------------------------------------------------


def painter_model(rows, blob, heights, x, y, z, tier, closing, skip, clamp, verbatim_off, snap):
    """The painter's tick count, its heights at the end and after tick `snap` (0 = the first)."""
    f71 = tier & 0xFF
    if verbatim_off:
        r = min(f71, 7)
    else:
        r = i8(f71)
        if r < 0 or r >= len(rows):
            r = 0
    row = row_usable(rows, blob, r)
    if row is None:
        return 1, heights, heights.copy()
    _, w, h = row
    bx = (((x + 128) >> 8) - w // 2) & 255
    by = (((y + 128) >> 8) - h // 2) & 255
    base = i16(z) >> 5
    # The rows' cover of the footprint is the same on every step (later rows win); the delta of a
    # step is the cover's target less the height at that step.
    cover = {}
    for p in range(1, r + 1):
        prow = row_usable(rows, blob, p)
        if prow is None:
            continue
        _, wp, hp = prow
        ox = w // 2 - wp // 2
        oy = h // 2 - hp // 2
        for j in range(hp):
            for i in range(wp):
                _, b = pair(blob, prow, i, j)
                fx, fy = ox + i, oy + j
                if b == 255 or not (0 <= fx < w and 0 <= fy < h):
                    continue
                target = b + base
                if clamp:
                    target = max(0, min(255, target))
                cover[(fx, fy)] = target
    snapshot = None
    for step in range(18):
        n = 18 - step
        if not (skip >= 0 and step < skip):
            for (fx, fy), target in cover.items():
                cell = ((bx + fx) & 255, (by + fy) & 255)
                d = target - heights(cell)
                if d:
                    heights.set(cell, (heights(cell) + trunc_div(d, n)) & 255)
        if step == snap:
            snapshot = heights.copy()
    # Tick 1 sets the counter to 19; 18 painting ticks, the tick that reaches 0, then the wait.
    wait = 1 if closing == 0 else 25
    return 18 + 1 + wait, heights, snapshot if snapshot is not None else heights.copy()


class Heights:
    def __init__(self, ground, cells):
        self.ground = ground
        self.cells = dict(cells)

    def __call__(self, cell):
        return self.cells.get(cell, self.ground)

    def set(self, cell, value):
        self.cells[cell] = value

    def copy(self):
        return Heights(self.ground, self.cells)

    def changed(self, ground, cells):
        """Cell index -> height of every cell that differs from the input."""
        return {cy << 8 | cx: h for (cx, cy), h in self.cells.items() if h != cells.get((cx, cy), ground)}


def paint_case(rng):
    rows, blob = random_shapes(rng)
    cave = rng.choice([0, 1])
    ground = rng.choice([0, 20, 90, 200])
    x = rng.choice([rng.randrange(0, 65536), rng.randrange(0, 2048), 65535 - rng.randrange(0, 2048)])
    y = rng.choice([rng.randrange(0, 65536), rng.randrange(0, 2048), 65535 - rng.randrange(0, 2048)])
    z = rng.choice([0, 640, 3000, -800, 7000, rng.randrange(-32768, 32768)])
    cx, cy = (x + 128) >> 8, (y + 128) >> 8
    cells = {}
    for _ in range(rng.choice([0, 20, 200])):
        cell = ((cx + rng.randrange(-18, 19)) & 255, (cy + rng.randrange(-14, 15)) & 255)
        cells[cell] = rng.randrange(0, 256)
    tier = rng.choice([0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 8, 9, -1, -3, 1200, 135, 255, 300])
    closing = rng.choice([0, 1])
    skip = rng.choice([-1, -1, 0, 3, 17, 18, 25])
    clamp = rng.choice([0, 1])
    snap = rng.randrange(0, 20)
    text = world_text("paint", cave, rows, blob, ground, cells) + [
        str(v) for v in (clamp, x, y, z, tier, closing, skip, snap)]
    return " ".join(text), (rows, blob, ground, cells, x, y, z, tier, closing, skip, clamp, snap)


def check_paint(args, line, verbatim_off, where):
    rows, blob, ground, cells, x, y, z, tier, closing, skip, clamp, snap = args
    ticks, final, early = painter_model(rows, blob, Heights(ground, cells), x, y, z, tier, closing, skip, clamp,
                                        verbatim_off, snap)
    words = line.split()
    if words[0] != "paint" or ";" not in words:
        sys.exit(f"{where}: unexpected line {line[:80]}")
    got_ticks = int(words[1])
    cut = words.index(";")

    def parse(items):
        return {int(k): int(v) for k, v in (w.split("=") for w in items)}

    if got_ticks != ticks:
        sys.exit(f"{where}: painter ran {got_ticks} ticks, model {ticks}")
    for name, got, want in (("at the end", parse(words[2:cut]), final.changed(ground, cells)),
                            (f"after tick {snap}", parse(words[cut + 1:]), early.changed(ground, cells))):
        if got != want:
            diff = sorted(set(got.items()) ^ set(want.items()))[:6]
            sys.exit(f"{where}: heights {name} differ (cell=height, engine xor model): {diff}")
    return len(final.changed(ground, cells))


# ---- Growth check ----------------------------------------------------------------------------------


def box(row):
    _, w, h = row
    return (w * 128 + 640) & 0xFFFF, (h * 128 + 640) & 0xFFFF


def grow_model(rows, blob, cave, x, y, tier, neighbour):
    """(answer on clean terrain, f80, f82, the cells whose lock turns a yes into a no)."""
    t = max(0, min(7, tier))
    nxt = 1 if (tier & 0xFFFF) >= 0x7FFF else min(tier + 1, 7)
    row_next = row_usable(rows, blob, nxt)
    f80, f82 = 1111, 2222
    if row_next is not None:
        f80, f82 = box(row_next)
    row_t = row_usable(rows, blob, t)
    if row_t is None:
        return True, f80, f82, set()
    result = True
    examined = set()
    if row_next is not None:
        hx = (row_next[1] * 128 + 640) & 0x7F80
        hy = (row_next[2] * 128 + 640) & 0x7F80
        if neighbour is not None:
            nx, ny, nf80, nf82, life, hidden = neighbour
            if life >= 0 and not hidden and abs(i16(nx - x)) < nf80 + hx and abs(i16(ny - y)) < nf82 + hy:
                result = False
        if result:
            cw = (row_t[1] * 256 + 1280) >> 9
            ch = (row_t[2] * 256 + 1280) >> 9
            nw, nh = hx >> 8, hy >> 8
            dw, dh = max(nw - cw, 0), max(nh - ch, 0)
            if dh != 0:
                x0 = ((x + 128) >> 8) - nw
                y0 = ((y + 128) >> 8) - nh
                if cave or nw != 0:
                    for j in range(dh):
                        for i in range(2 * nw):
                            examined.add(((x0 + i) & 255, (y0 + j) & 255))
                            examined.add(((x0 + i) & 255, (y0 + 2 * nh - dh + j) & 255))
                if cave or nw > cw:
                    for j in range(dh):
                        second = x0 + nw - dw if (j == 0 or PLANT_COLUMNS) else x0
                        for i in range(dw):
                            examined.add(((x0 + i) & 255, (y0 + dh + j) & 255))
                            examined.add(((second + i) & 255, (y0 + dh + j) & 255))
    f80, f82 = box(row_t)
    return result, f80, f82, examined


def grow_case(rng):
    rows, blob = random_shapes(rng)
    cave = rng.choice([0, 1])
    x = rng.choice([rng.randrange(0, 65536), rng.randrange(0, 1024), 65535 - rng.randrange(0, 1024)])
    y = rng.choice([rng.randrange(0, 65536), rng.randrange(0, 1024), 65535 - rng.randrange(0, 1024)])
    tier = rng.choice([0, 1, 2, 3, 4, 5, 6, 7, -1, -9, 0x7FFE, 0x7FFF, 12])
    bit = 0x80 if cave == 0 or rng.random() < 0.5 else 0x08
    if cave == 0 and rng.random() < 0.2:
        bit = 0x08  # not honoured without a ceiling plane: nothing is refused
    cx, cy = (x + 128) >> 8, (y + 128) >> 8
    rw, rh = 52, 44
    rx, ry = (cx - rw // 2) & 255, (cy - rh // 2) & 255
    neighbour = None
    if rng.random() < 0.25:
        neighbour = ((x + rng.randrange(-9000, 9000)) & 0xFFFF, (y + rng.randrange(-9000, 9000)) & 0xFFFF,
                     rng.randrange(0, 4000), rng.randrange(0, 4000), rng.choice([-1, 0, 500]),
                     int(rng.random() < 0.2))
    text = world_text("grow", cave, rows, blob, 20, {})
    text += [str(v) for v in (x, y, tier, bit, rx, ry, rw, rh, 0 if neighbour is None else 1)]
    if neighbour is not None:
        text += [str(v) for v in neighbour]
    return " ".join(text), (rows, blob, cave, x, y, tier, bit, rx, ry, rw, rh, neighbour)


def check_grow(args, line, where):
    rows, blob, cave, x, y, tier, bit, rx, ry, rw, rh, neighbour = args
    words = line.split()
    if words[0] != "grow" or len(words) != 5:
        sys.exit(f"{where}: unexpected line {line[:80]}")
    answer, f80, f82, examined = grow_model(rows, blob, cave, x, y, tier, neighbour)
    got = (words[1] == "1", int(words[2]), int(words[3]))
    if got != (answer, f80, f82):
        sys.exit(f"{where}: clean answer and box {got}, model {(answer, f80, f82)}")
    honoured = bit == 0x80 or cave == 1
    want = []
    for j in range(rh):
        for i in range(rw):
            cell = ((rx + i) & 255, (ry + j) & 255)
            refused = not answer or (honoured and cell in examined)
            want.append("1" if refused else "0")
    want = "".join(want)
    if words[4] != want:
        k = next(k for k in range(len(want)) if want[k] != words[4][k])
        sys.exit(f"{where}: refusal map differs first at cell ({(rx + k % rw) & 255},{(ry + k // rw) & 255}): "
                 f"engine {words[4][k]}, model {want[k]}")
    return want.count("1")


# ---- Driver ------------------------------------------------------------------------------------------


def run(dump, cases, verbatim_off):
    env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
    if verbatim_off:
        env["RUV_NO_VN2_PAINTER_ROW_VERBATIM"] = "1"
    text = "\n".join(c[0] for c in cases) + "\n"
    out = subprocess.run([dump], input=text, check=True, capture_output=True, text=True, env=env).stdout
    lines = out.splitlines()
    if len(lines) != len(cases):
        sys.exit(f"oracle: {len(lines)} lines for {len(cases)} cases")
    return lines


def main():
    dump = sys.argv[1]
    rng = random.Random(4242)
    paints = [paint_case(rng) for _ in range(160)]
    grows = [grow_case(rng) for _ in range(90)]
    changed = refused = 0
    for verbatim_off in (False, True):
        lines = run(dump, paints, verbatim_off)
        for k, ((_, args), line) in enumerate(zip(paints, lines)):
            changed += check_paint(args, line, verbatim_off, f"paint case {k} (verbatim off: {verbatim_off})")
    lines = run(dump, grows, False)
    for k, ((_, args), line) in enumerate(zip(grows, lines)):
        refused += check_grow(args, line, f"grow case {k}")
    if changed == 0 or refused == 0:
        sys.exit(f"oracle: the cases changed {changed} heights and refused {refused} cells; both must be some")
    print(f"vn2 castle oracle: {2 * len(paints)} painter runs ({changed} heights changed), "
          f"{len(grows)} refusal maps ({refused} refused cells) agree")


if __name__ == "__main__":
    main()
