#!/usr/bin/env python3
"""An independent model of a first-game guided shot's choice of target: its range (speed times life
for a lightning bolt, else word 14 of the owner's parameter row, the wizards' row 7 for a seat's tag
or an owner beyond the pool, nothing for rows past the table), the seat (its tag not the owner's, in play, visible, on the
wizard chain, the 3-D range test, its point lifted by 100), the wizard chain up to its cursor
(model 0, invisible and the shot owner's own entities skipped, the 3-D range test, a pitch limit of
113), the creature chains up to their cursors (sleeping ones and the owner's own skipped, no range
test, the caller's pitch limit), the cone (the yaw limit, 5120 units, the pitch limit) and the
score (dist cos d >> 16)^2 + (4 dist sin d >> 16)^2 over yaw and pitch, the earlier candidate
keeping a tie; the aim stays as it was when nothing qualifies, and the shot's timer is capped at 16.
Then turn_step over random turns, half turns included, with RUV_NO_TURN_TIE unset and set.
Checked against ruv_sim_target_search_dump.

Usage: target_search_oracle.py <ruv_sim_target_search_dump> [seeds] [cases]
"""
import math
import os
import subprocess
import sys

from fireball_oracle import angle_gap, turn_step
from trig_tables import COS, SIN, atan2_2048, s16

POOL = 200
SEAT_TAG = 150
UNTOUCHED = 0xBEEF
REACH = 5120
CHAIN_PITCH_LIMIT = 113


def turn_step_upward_ties(c, w, rate):
    """RUV_NO_TURN_TIE set: a half turn goes toward increasing angles."""
    if c == w:
        return c
    d = 1 if ((w - c) & 2047) <= 1024 else -1
    return (c + d * min(rate, angle_gap(c, w))) & 2047


def term(dist, d):
    return ((dist * COS[d & 2047]) >> 16) ** 2 + ((4 * dist * SIN[d & 2047]) >> 16) ** 2


def cone_score(shot, p, yaw_limit, pitch_limit):
    dx, dy = s16(p[0] - shot["x"]), s16(p[1] - shot["y"])
    yaw = atan2_2048(dx, dy)
    dist = math.isqrt(dx * dx + dy * dy)
    pitch = atan2_2048(s16(shot["z"] - p[2]), s16(-dist))
    d_yaw = angle_gap(shot["heading"], yaw)
    if d_yaw > yaw_limit:
        return None
    d_pitch = angle_gap(shot["pitch"], pitch)
    if dist > REACH or d_pitch > pitch_limit:
        return None
    return term(dist, d_yaw) + term(dist, d_pitch), yaw, pitch


def within(shot, x, y, z, reach):
    dx, dy, dz = s16(x - shot["x"]), s16(y - shot["y"]), z - shot["z"]
    return math.isqrt((dx * dx + dy * dy + dz * dz) & 0xFFFFFFFF) <= reach


def aim_point(c):
    return c["x"], c["y"], c["z"] if c["model"] == 2 else s16(c["z"] + c["dz"])


TIES = [0]


def better(got, best):
    if got and best is not None and got[0] == best[0]:
        TIES[0] += 1
    return got and (best is None or got[0] < best[0])


def model(shot, seat, wizards, creatures, owner_row, scan_rows):
    if shot["model"] == 9:
        reach = shot["cruise"] * shot["life"]
    else:
        row = 7 if shot["owner"] == SEAT_TAG or shot["owner"] >= POOL else owner_row
        reach = scan_rows[row] if row < len(scan_rows) else 0
    best = None
    x, y, z, on_chain, invisible, lost = seat
    if shot["owner"] != SEAT_TAG and not lost and not invisible and on_chain and within(shot, x, y, z, reach):
        got = cone_score(shot, (x, y, s16(z + 100)), shot["yaw_limit"], CHAIN_PITCH_LIMIT)
        if got:
            best = (got[0], SEAT_TAG, got[1], got[2])
    for w in wizards:
        if not w["listed"] or w["model"] == 0 or w["invisible"] or w["owner"] == shot["owner"]:
            continue
        if not within(shot, w["x"], w["y"], w["z"], reach):
            continue
        got = cone_score(shot, aim_point(w), shot["yaw_limit"], CHAIN_PITCH_LIMIT)
        if better(got, best):
            best = (got[0], w["slot"], got[1], got[2])
    if shot["scan"]:
        for c in creatures:  # already in bucket order
            if not c["listed"] or c["awake"] == 0 or c["owner"] == shot["owner"]:
                continue
            got = cone_score(shot, aim_point(c), shot["yaw_limit"], shot["pitch_limit"])
            if better(got, best):
                best = (got[0], c["slot"], got[1], got[2])
    timer = min(shot["timer"], 16)
    if best is None:
        return [UNTOUCHED, UNTOUCHED, UNTOUCHED, timer], None
    return [best[1], best[2], best[3], timer], best[1]


def check_run(out, turn_rule, where, stats):
    lines = out.splitlines()
    scan_rows = list(map(int, lines[0].split()[1:]))
    case = None
    for line in lines[1:] + ["END"]:
        f = line.split()
        if f[0] in ("CASE", "T", "END") and case is not None and case.get("result") is not None:
            want, chosen = model(case["shot"], case["seat"], case["wizards"], case["creatures"], case["owner_row"], scan_rows)
            if case["result"] != want:
                sys.exit(f"{where}: case {stats['cases']}: {case['shot']}: chose {case['result']}, model {want}")
            stats["cases"] += 1
            stats["chosen"] += chosen is not None
            stats["creature chosen"] += chosen in {c["slot"] for c in case["creatures"]}
            stats["seat chosen"] += chosen == SEAT_TAG
            case = None
        if f[0] == "CASE":
            v = list(map(int, f[1:]))
            shot = dict(zip(("model", "x", "y", "z", "heading", "pitch", "owner", "cruise", "life", "yaw_limit", "scan",
                             "pitch_limit", "timer"), v))
            case = {"shot": shot, "wizards": [], "creatures": [], "owner_row": None, "result": None}
        elif f[0] == "SEAT":
            case["seat"] = tuple(map(int, f[1:]))
        elif f[0] == "W":
            v = list(map(int, f[1:]))
            case["wizards"].append(dict(zip(("listed", "slot", "model", "x", "y", "z", "dz", "invisible", "owner"), v)))
        elif f[0] == "C":
            v = list(map(int, f[1:]))
            case["creatures"].append(dict(zip(("bucket", "listed", "slot", "model", "x", "y", "z", "dz", "awake", "owner"),
                                              v)))
        elif f[0] == "O":
            case["owner_row"] = int(f[1])
        elif f[0] == "R":
            v = list(map(int, f[1:]))
            case["result"] = v
        elif f[0] == "T":
            c, w, rate, got = map(int, f[1:])
            want = turn_rule(c, w, rate)
            if got != want:
                sys.exit(f"{where}: turn_step({c}, {w}, {rate}) = {got}, model {want}")
            stats["turns"] += 1
            stats["half turns"] += angle_gap(c, w) == 1024


def main():
    dump = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 250
    stats = {"cases": 0, "chosen": 0, "creature chosen": 0, "seat chosen": 0, "turns": 0, "half turns": 0}
    for switch, rule in ((False, turn_step), (True, turn_step_upward_ties)):
        env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
        if switch:
            env["RUV_NO_TURN_TIE"] = ""
        for seed in range(seeds):
            out = subprocess.run([dump, str(seed), str(cases)], check=True, capture_output=True, text=True,
                                 env=env).stdout
            check_run(out, rule, f"seed {seed}{' RUV_NO_TURN_TIE' if switch else ''}", stats)
    if stats["cases"] != 2 * seeds * cases or stats["chosen"] == 0 or stats["creature chosen"] == 0 \
            or stats["seat chosen"] == 0 or TIES[0] == 0:
        sys.exit(f"oracle: too few cases reached: {stats}")
    print("target search oracle: " + ", ".join(f"{k} {v}" for k, v in stats.items()) + f", ties kept {TIES[0]}")


if __name__ == "__main__":
    main()
