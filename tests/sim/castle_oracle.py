#!/usr/bin/python3
"""Independent model of the castle footprint rules, checked against the engine's dump program.

Written from the rules: the signed-count shape stream (laid from centre - size // 2, bytes
wrapping, building patches of the castle centre and trace tick replacing stream bytes, a walk
that runs off the blob ending there), the paint call of each cell code, the height stamp, and the
castle painter's countdown with its target grid. Random shapes, planes, patches and centres
(including the map edge) are run through both; cells, paint calls and every height must agree.

Usage: castle_oracle.py DUMP [--off-by-one]   (the flag breaks the model on purpose)
"""
import os
import random
import subprocess
import sys

OFF_BY_ONE = "--off-by-one" in sys.argv[2:]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


class Case:
    def __init__(self, rng, index):
        self.tick = rng.choice([0, 5, 100, 1000])
        self.patch = rng.choice([0, 0, 1])
        self.shapes = []
        blob = []
        for tier in range(9):
            w, h = rng.randint(0, 9), rng.randint(0, 9)
            if tier > 0 and rng.random() < 0.1:
                h = 0
            offset = len(blob)
            for _ in range(h):
                for _ in range(rng.randint(0, 3)):
                    if rng.random() < 0.3:
                        blob.append(256 - rng.randint(1, 3))
                    else:
                        n = rng.randint(1, 4)
                        blob.append(n)
                        for _ in range(n):
                            blob.append(rng.choice([0, 7, 14, 15, 16, 31, 47, 48, 49, 50, 51, 63, 64, 100, 255,
                                                    rng.randint(0, 255), rng.randint(1, 14)]))
                blob.append(0)
            self.shapes.append((w, h, offset))
        self.blob = blob
        self.plane = [rng.randint(0, 255) for _ in range(65536)] if index % 3 else \
            [rng.choice([0, 0, 40, 120, 250]) for _ in range(65536)]
        edge = [0, 1, 2, 253, 254, 255]
        self.cx = rng.choice(edge + [rng.randint(0, 255)])
        self.cy = rng.choice(edge + [rng.randint(0, 255)])
        self.stamp = (rng.randint(0, 20), rng.randint(-10, 260), rng.choice([1, 1, 2, 3, 7, -2]),
                      rng.randint(0, 1), rng.randint(0, 1))
        # Painter on the same centre cell: x = cx * 256 + fraction below 128 keeps (x + 128) >> 8 = cx.
        self.painter = (self.cx * 256 + rng.randint(0, 127), self.cy * 256 + rng.randint(0, 127),
                        rng.choice([-300, 0, 320, 4000, 6400, rng.randint(-2000, 8000)]),
                        rng.choice([0, 1, 3, 5, 8, 9, 130, 255, rng.randint(0, 255)]),
                        rng.choice([0, 0x10000]), rng.choice([42, 41]))
        # Building patches: some for this centre and tick, some for another centre or tick window.
        self.records = []
        for _ in range(rng.randint(0, 3)):
            col, row = self.cx, self.cy
            if rng.random() < 0.25:
                col = (col + 1) % 256
            lo, hi = 0, 2**64 - 1
            if rng.random() < 0.4:
                lo = rng.randint(0, 200)
                hi = lo + rng.randint(0, 50)
            pairs = []
            for _ in range(rng.randint(1, 6)):
                idx = rng.randint(0, len(blob) + 3)
                pairs.append((idx, rng.choice([0, 1, 2, 5, 0x7F, 0x80, 0xFE, 16, 48, 63, rng.randint(0, 255)])))
            self.records.append((col, row, lo, hi, pairs))

    def env_text(self):
        parts = []
        for col, row, lo, hi, pairs in self.records:
            body = ",".join(f"{i}={b:02x}" for i, b in pairs)
            parts.append(f"{col},{row}@{lo}-{hi}:{body}")
        return ";".join(parts)

    def input_text(self):
        lines = [f"tick {self.tick}", f"patch {self.patch}"]
        lines += [f"shape {w} {h} {o}" for w, h, o in self.shapes]
        lines.append("blob " + bytes(self.blob).hex())
        lines.append("plane " + bytes(self.plane).hex())
        lines.append("stamp " + " ".join(str(v) for v in (self.stamp[0], self.cx, self.cy) + self.stamp[1:]))
        lines.append("painter " + " ".join(str(v) for v in self.painter))
        return "\n".join(lines) + "\n"

    # ---- the model ----

    def byte_at(self, index, patched):
        if patched:
            for col, row, lo, hi, pairs in self.records:
                if col == self.cx and row == self.cy and lo <= self.tick <= hi:
                    for i, b in pairs:
                        if i == index:
                            return b
        return self.blob[index] if index < len(self.blob) else None

    def shape(self, tier):
        return self.shapes[tier % len(self.shapes)]

    def walk(self, tier, x0, y0, patched):
        """Cells (column, row, code, bytes read) of the tier laid from (x0, y0)."""
        _, h, pos = self.shape(tier)
        out, read = [], 0
        for row in range(h):
            col = 0
            while True:
                b = self.byte_at(pos, patched)
                if b is None:
                    return out
                pos += 1
                read += 1
                n = b - 256 if b >= 128 else b
                if n == 0:
                    break
                if n < 0:
                    col -= n
                    continue
                for _ in range(n):
                    c = self.byte_at(pos, patched)
                    if c is None:
                        return out
                    pos += 1
                    read += 1
                    out.append(((x0 + col) % 256, (y0 + row) % 256, c, read))
                    col += 1
        return out

    def top_left(self, tier):
        w, h, _ = self.shape(tier)
        shift = 1 if OFF_BY_ONE else 0
        return (self.cx - w // 2 + shift) % 256, (self.cy - h // 2) % 256

    @staticmethod
    def paint_call(col, row, code):
        cell = row * 256 + col
        if code in (0, 7, 14):
            return None
        if code < 16:
            return (cell, code % 7, 7, (code % 7 - 1) % 256)
        if code < 48:
            return (cell, 0, code, code // 16 + 7)
        if code < 64:
            u = code & 15
            return (cell, u % 3, u // 3 + 10, u // 3 + 10)
        return (cell, 0, code, code // 16 + 11)

    @staticmethod
    def stamp_target(code, d):
        if code <= 6:
            return None
        if code <= 14:
            return d
        lo = code & 15
        if 48 <= code <= 63:
            return {1: d + 12, 2: d + 16}.get(lo % 3)
        return None if lo == 0 else d + 4 * lo - 4

    def run_stamp(self, heights):
        tier, d, e, direct, clamp = self.stamp
        x0, y0 = self.top_left(tier)
        for col, row, code, _ in self.walk(tier, x0, y0, False):
            t = self.stamp_target(code, d)
            if t is None:
                continue
            if clamp:
                t = max(0, min(255, t))
            k = row * 256 + col
            heights[k] = (t if direct else heights[k] + trunc_div(t - heights[k], e)) % 256

    def patch_step(self, levels):
        d = 0
        for k in range(1, levels + 1):
            for _, _, code, _ in self.walk(k, 0, 0, False):
                lo = code & 15
                if code >= 15 and lo != 0:
                    d = max(d, 4 * lo - 4)
        return d

    def run_painter(self, heights):
        x, y, z, f71, flags, model = self.painter
        signed = f71 - 256 if f71 >= 128 else f71
        top = max(0, min(8, signed))
        w, h, _ = self.shape(top)
        x0, y0 = (self.cx - w // 2) % 256, (self.cy - h // 2) % 256
        f26 = 0
        ticks = []
        hidden = False
        while not hidden and len(ticks) < 60:
            if not flags & 2:
                flags |= 2
                f26 = 19
            v = f26
            if v < 1:
                f26 = v + 1
                if f26 == 0:
                    hidden = True
            else:
                f26 = v - 1
                if f26 == 0:
                    f26 = -25 if model == 42 and not flags & 0x10000 else -1
                else:
                    n = v - 1
                    base = z >> 5
                    if self.patch:
                        base = min(base, 255 - self.patch_step(top))
                    grid = {}
                    for k in range(1, top + 1):
                        kw, kh, _ = self.shape(k)
                        ox, oy = w // 2 - kw // 2, h // 2 - kh // 2
                        for col, row, code, _ in self.walk(k, 0, 0, True):
                            gx, gy = ox + col, oy + row
                            if not (0 <= gx < w and 0 <= gy < h):
                                continue
                            lo = code & 15
                            if code > 14 and lo:
                                target = base - 4 + 4 * lo
                            elif 7 <= code <= 14:
                                target = base
                            else:
                                continue
                            cell = ((y0 + gy) % 256) * 256 + (x0 + gx) % 256
                            grid[(gx, gy)] = target - heights[cell]
                    for gy in range(h):
                        for gx in range(w):
                            e = grid.get((gx, gy), 0)
                            if e:
                                cell = ((y0 + gy) % 256) * 256 + (x0 + gx) % 256
                                heights[cell] = (heights[cell] + trunc_div(e, n)) % 256
            ticks.append(list(heights))
        return ticks


def diff_text(before, after):
    return "".join(f" {k}={after[k]}" for k in range(65536) if before[k] != after[k])


def main():
    dump = sys.argv[1]
    rng = random.Random(19)
    cases = 40
    cells_total = calls_total = steps_total = 0
    for index in range(cases):
        case = Case(rng, index)
        env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
        env["RUV_BUILD_DAT_DAMAGE"] = case.env_text()
        run = subprocess.run([dump], input=case.input_text(), capture_output=True, text=True, env=env)
        if run.returncode != 0:
            print(f"case {index}: dump failed ({run.returncode}): {run.stderr}")
            return 1
        got = run.stdout.splitlines()
        want = []
        for tier in range(len(case.shapes)):
            x0, y0 = case.top_left(tier)
            cells = case.walk(tier, x0, y0, True)
            cells_total += len(cells)
            want.append(f"cells {tier}:" + "".join(f" {c},{r},{code},{n}" for c, r, code, n in cells))
            calls = [case.paint_call(c, r, code) for c, r, code, _ in cells]
            calls = [c for c in calls if c]
            calls_total += len(calls)
            want.append(f"paint {tier}:" + "".join(f" {a},{b},{c},{d}" for a, b, c, d in calls))
        stamped = list(case.plane)
        case.run_stamp(stamped)
        want.append("stamp:" + diff_text(case.plane, stamped))
        for k, heights in enumerate(case.run_painter(list(case.plane))):
            want.append(f"painter {k}:" + diff_text(case.plane, heights))
            steps_total += 1
        if got != want:
            for line_no, (g, w) in enumerate(zip(got + [""] * len(want), want + [""] * len(got))):
                if g != w:
                    print(f"case {index} line {line_no}:\n  engine {g[:300]}\n  model  {w[:300]}")
                    break
            return 1
    print(f"{cases} cases agree: {cells_total} cells, {calls_total} paint calls, {steps_total} painter ticks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
