#!/usr/bin/env python3
"""Oracle for the first game's awake pass and creature target choice, written from the rules
alone: it reads the random pools and layouts that mob_oracle_dump prints, recomputes the awake
countdowns (awake, f59, raw48 per entity after each pass) and the targets of scan_vn1_targets and
seek_leader, and compares them with what the C++ build chose.
Usage: mob_oracle.py <path to mob_oracle_dump>."""
import subprocess
import sys

from trig_tables import atan2_2048, s16

FIRST_SEED, SEEDS = 1, 200


def run(dump, mode):
    """The dump's cases of the mode: seed -> its lines, split into words."""
    out = subprocess.run([dump, mode, str(FIRST_SEED), str(SEEDS)], check=True, capture_output=True, text=True).stdout
    cases, current = {}, None
    for line in out.splitlines():
        words = line.split()
        if words[0] == "case":
            current = cases.setdefault(int(words[1]), [])
        else:
            current.append(words)
    return cases


def i32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def awake_case(seed, lines):
    head = lines[0]
    pool, gate, option, strict = int(head[1]), i32(int(head[3])), int(head[5]), int(head[7])
    points = [(int(l[1]), int(l[2])) for l in lines if l[0] == "wake"]
    ents = {}
    for l in lines:
        if l[0] == "ent":
            i = int(l[1])
            ents[i] = dict(cls=int(l[2]), model=int(l[3]), life=int(l[4]), state=int(l[5]), awake=int(l[6]),
                           f59=int(l[7]), raw48=int(l[8]), next=int(l[9]), x=int(l[10]), y=int(l[11]))
    for i in range(1, pool):
        ents.setdefault(i, dict(cls=0, model=0, life=0, state=0, awake=0, f59=0, raw48=0, next=0, x=0, y=0))
    balls_everywhere = option != 0 and strict == 0

    def members(i):
        m, steps = ents[i]["next"], 0
        while m != 0 and steps < pool:
            yield m
            m, steps = ents[m]["next"], steps + 1

    def dist_sq(p, e):
        dx, dy = s16(p[0] - e["x"]), s16(p[1] - e["y"])
        return i32(dx * dx + dy * dy)

    expected = []
    for _ in range(24):
        for i in range(1, pool):
            e = ents[i]
            if e["cls"] == 10:
                candidate = e["model"] in (39, 40)
            else:
                candidate = e["cls"] == 5 and e["life"] >= 0 and e["state"] != 120
            if not candidate:
                continue
            n = e["awake"] & 0xFF
            if n != 0:
                e["awake"] = n - 1
                for m in members(i):
                    ents[m]["awake"] = n - 1
                continue
            if e["f59"] != 0:
                e["f59"] -= 1
                continue
            within = next((p for p in points if dist_sq(p, e) < gate), None)
            if within is None and not (e["cls"] == 10 and balls_everywhere):
                continue
            p = within if within is not None else (points[0] if points else None)
            e["raw48"] = abs(s16(p[1] - e["y"])) if p is not None else 0
            e["awake"], e["f59"] = 16, 0
            for m in members(i):
                ents[m]["awake"] = 18
        expected.append({i: (ents[i]["awake"] & 0xFFFF, ents[i]["f59"], ents[i]["raw48"]) for i in range(1, pool)})

    got, current = [], None
    for l in lines:
        if l[0] == "pass":
            current = {}
            got.append(current)
        elif l[0] == "got":
            current[int(l[1])] = (int(l[2]), int(l[3]), int(l[4]))
    failures = []
    for k, (want, have) in enumerate(zip(expected, got)):
        for i in range(1, pool):
            if want[i] != have[i]:
                failures.append(f"awake seed {seed} pass {k} entity {i}: want {want[i]} got {have[i]}")
    if len(got) != len(expected):
        failures.append(f"awake seed {seed}: {len(got)} passes printed")
    return failures[:3]


def angle_between(a, b):
    d = (a - b) & 2047
    return 2048 - d if d >= 1025 else d


def scan_case(seed, lines):
    me = next(l for l in lines if l[0] == "me")
    slot, x, y, heading, reach, half, owner = (int(v) for v in me[1:])
    wiz = [tuple(int(v) for v in l[1:]) for l in lines if l[0] == "wiz"]
    cursor = int(next(l for l in lines if l[0] == "cursor")[1])
    rivals = [int(v) for v in next(l for l in lines if l[0] == "rivals")[1:]]
    wanted_bytes = [int(v) for v in next(l for l in lines if l[0] == "wanted")[1:]]
    kin = [tuple(int(v) for v in l[1:]) for l in lines if l[0] == "kin"]
    failures = []

    def d2(tx, ty):
        dx, dy = s16(tx - x), s16(ty - y)
        return dx * dx + dy * dy

    def ahead(tx, ty):
        return angle_between(atan2_2048(s16(tx - x), s16(ty - y)), heading) < half

    owners = {w[0]: w[4] for w in wiz}
    models = {w[0]: w[3] for w in wiz}
    for l in (l for l in lines if l[0] == "scan"):
        see, wanted_only, sees_cloak, got = (int(v) for v in l[1:])
        best, best_d = 0, None
        for (i, wx, wy, model, wowner, invisible) in wiz[:cursor]:
            if model == 0 or i == owner or wowner == owner or (invisible and not sees_cloak):
                continue
            d = d2(wx, wy)
            if d > reach * reach or (best_d is not None and d >= best_d) or not ahead(wx, wy):
                continue
            best, best_d = i, d
        if best and wanted_only:
            wizard = next((k for k in range(8) if rivals[k] == owners[best] and owners[best] != 0), None)
            timer = 0 if wizard is None else wanted_bytes[2 * wizard] | wanted_bytes[2 * wizard + 1] << 8
            if models[best] > 1 or timer == 0:
                best = 0
        if best != got:
            failures.append(f"scan seed {seed} see {see} wanted {wanted_only}: want {best} got {got}")
    best, best_d = 0, None
    for (i, kx, ky, leader) in kin:
        if i == slot or leader != 0:
            continue
        d = d2(kx, ky)
        if d > reach * reach or (best_d is not None and d >= best_d) or not ahead(kx, ky):
            continue
        best, best_d = i, d
    got = int(next(l for l in lines if l[0] == "leader")[1])
    if best != got:
        failures.append(f"seek_leader seed {seed}: want {best} got {got}")
    return failures


def main():
    dump = sys.argv[1]
    failures = []
    awake, scan = run(dump, "awake"), run(dump, "scan")
    if len(awake) != SEEDS or len(scan) != SEEDS:
        print("the dump did not print every case")
        return 1
    for seed in range(FIRST_SEED, FIRST_SEED + SEEDS):
        failures += awake_case(seed, awake[seed])
        failures += scan_case(seed, scan[seed])
    for f in failures[:20]:
        print(f)
    if failures:
        print(f"{len(failures)} mismatches")
        return 1
    print(f"awake passes and target choices of {SEEDS} random pools agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
