#!/usr/bin/env python3
"""Independent model of the first-game rival rules, checked against ruv_sim_rival_oracle_dump.

The dump prints random cases of the casting cone, hate drift, the hate test, the poverty latch of
spending, the castle scout and the turn step. Each mode runs twice, with the fidelity switches
that change these rules unset and set, and every line is recomputed here from the rules.

Usage: rival_oracle.py <dump> [--seeds N] [--cases N] [--break-rule]
--break-rule swaps in a deliberately wrong scout rule (12288 accepted); the run must then fail.
"""
import os
import subprocess
import sys

SWITCHES = ["RUV_NO_VN1_HATE_SIGNED_WRAP", "RUV_NO_VN1_RIVAL_POVERTY_SIGNED_PURSE", "RUV_NO_TURN_TIE"]


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v >= 0x80000000 else v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def cone(a):
    base = (130560 - 512 * a) & 0xFFFFFFFF & ~2047
    return (((base + 40960) & 0xFFFFFFFF) // 8) // 45


def drift(temper, hates, enemies):
    out = []
    for h, e in zip(hates, enemies):
        if h < 24607:
            v = (h + temper + 1) & 0xFFFF
            out.append(24607 if v >= 24607 else v)
        elif h == 24607 or (e & 1):
            out.append(h)
        else:
            v = max(h - (256 - temper), 0)
            out.append(24607 if v < 24608 else v & 0xFFFF)
    return out


def hate_test(temper, hate, capacity, retail):
    if not retail:
        product = s32(trunc_div(capacity, 10) * temper)
        threshold = s32(50000 + trunc_div(product, -255))
        return threshold < hate
    t = (((max(capacity, 0) // 10) * (temper & 0xFFFFFFFF)) & 0xFFFFFFFF) // 255
    threshold = 0 if t > 50000 else 50000 - t
    return threshold < hate


def poverty(mana_max, steps, retail):
    poor = 0
    out = []
    for mana in steps:
        if not retail:
            q = trunc_div(mana_max, 4)
            e = s32(q + 6000) if s32(q + 6000) < mana_max else trunc_div(mana_max, 2)
            below_q, below_e = mana < q, mana < e
        else:
            mx, mn = mana_max & 0xFFFFFFFF, mana & 0xFFFFFFFF
            q = mx >> 2
            e = (q + 6000) & 0xFFFFFFFF
            if e >= mx:
                e = mx >> 1
            below_q, below_e = mn < q, mn < e
        if below_q:
            poor = 1
            out.append((mana, "N", poor))
            continue
        if poor and below_e:
            out.append((mana, "N", poor))
            continue
        poor = 0
        out.append((mana, "15", poor))
    return out


def scout(wx, wy, castles, wizard_is_owner, break_rule):
    qx = trunc_div(s16(wx), 16384)
    qy = trunc_div(s16(wy), 16384)
    last = None
    for j in range(4):
        for k in range(4):
            bx = ((qx + k) * 16384) & 0xFFFF
            by = ((qy + j) * 16384) & 0xFFFF
            for cx, cy in ((bx, by), ((bx + 7936) & 0xFFFF, (by + 7936) & 0xFFFF)):
                last = (cx, cy)
                best = None
                for (x, y, model, own) in castles:
                    if model != 2 or own:
                        continue
                    d2 = s16(x - cx) ** 2 + s16(y - cy) ** 2
                    if best is None or d2 < best[0]:
                        best = (d2, x, y)
                ok = best is None
                if best is not None:
                    gap = max(abs(s16(best[1] - cx)), abs(s16(best[2] - cy)))
                    ok = gap >= (12288 if break_rule else 12289)
                if ok:
                    return (2, cx, cy, cx, cy)
    return (0, 0, 0, last[0], last[1])


def fold(a, b):
    d = (a - b) & 2047
    return d if d <= 1024 else 2048 - d


def turn(heading, aim, skill, lo, hi, retail):
    a = fold(aim, heading)
    divisor = trunc_div(255 - skill, 16) + 8
    if divisor == 0:
        divisor = 1
    step = min(max(trunc_div(a, divisor), lo), hi)
    if retail:
        direction = 1 if ((aim - heading) & 2047) <= 1024 else -1
    else:
        d = (aim & 2047) - (heading & 2047)
        if abs(d) >= 1025:
            d += (d & 4096) - 2048
        direction = (d > 0) - (d < 0)
    nxt = (heading + direction * step) & 2047
    if (heading < aim and nxt > aim) or (heading > aim and nxt < aim):
        nxt = aim
    return nxt


def check(dump, seed, cases, retail, break_rule):
    env = dict(os.environ)
    for name in SWITCHES:
        env.pop(name, None)
        if retail:
            env[name] = "1"
    out = subprocess.run([dump, str(seed), str(cases)], env=env, capture_output=True, text=True, check=True).stdout
    counts = {}
    bad = []
    for line in out.splitlines():
        kind, *rest = line.split()
        counts[kind] = counts.get(kind, 0) + 1
        if kind == "CONE":
            a, got = int(rest[0]), int(rest[1])
            if cone(s16(a)) != got:
                bad.append(line)
        elif kind == "DRIFT":
            temper = int(rest[0])
            arrow = rest.index("->")
            pairs = [int(v) for v in rest[1:arrow]]
            got = [int(v) for v in rest[arrow + 1:]]
            if drift(temper, pairs[0::2], pairs[1::2]) != got:
                bad.append(line)
        elif kind == "HATE":
            temper, hate, capacity, got = (int(v) for v in rest)
            if int(hate_test(temper, hate, capacity, retail)) != got:
                bad.append(line)
        elif kind == "POOR":
            mana_max = int(rest[0])
            got = [tuple(p.split(":")) for p in rest[1:]]
            want = poverty(mana_max, [int(m) for m, _, _ in got], retail)
            if [(str(m), s, str(p)) for m, s, p in want] != [(m, s, p) for m, s, p in got]:
                bad.append(line)
        elif kind == "SCOUT":
            arrow = rest.index("->")
            wx, wy = int(rest[0]), int(rest[1])
            castles = [tuple(int(v) for v in c.split(",")) for c in rest[2:arrow]]
            got = tuple(int(v) for v in rest[arrow + 1:])
            if scout(wx, wy, castles, False, break_rule) != got:
                bad.append(line)
        elif kind == "TURN":
            heading, aim, skill, lo, hi, got = (int(v) for v in rest)
            if turn(heading, aim, skill, lo, hi, retail) != got:
                bad.append(line)
    return counts, bad


def main():
    args = sys.argv[1:]
    dump = args[0]
    seeds = int(args[args.index("--seeds") + 1]) if "--seeds" in args else 6
    cases = int(args[args.index("--cases") + 1]) if "--cases" in args else 300
    break_rule = "--break-rule" in args
    failures = 0
    totals = {}
    for retail in (False, True):
        for seed in range(1, seeds + 1):
            counts, bad = check(dump, seed, cases, retail, break_rule)
            for k, v in counts.items():
                totals[k] = totals.get(k, 0) + v
            for line in bad[:5]:
                print(("retail " if retail else "") + "mismatch: " + line)
            failures += len(bad)
            if break_rule and failures:
                break  # the planted fault is caught: the rest of the run adds nothing
        if break_rule and failures:
            break
    print("cases: " + ", ".join("%s %d" % (k, v) for k, v in sorted(totals.items())) + "; mismatches %d" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
