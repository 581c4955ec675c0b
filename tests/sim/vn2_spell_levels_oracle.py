#!/usr/bin/env python3
"""An independent model of the second game's spell price (the CASTLE price ladder with its level
factors and the recast surcharge) and of the spell level reached from experience, checked against
ruv_sim_vn2_spell_levels_dump over random tables, castles, experience and flags.

Usage: vn2_spell_levels_oracle.py <ruv_sim_vn2_spell_levels_dump> [seeds] [cases]
"""
import subprocess
import sys

LADDER = [1000, 10000, 20000, 40000, 80000, 160000, 320000, 300000000]
I32_MAX = 2**31 - 1


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - 2**32 if v >= 2**31 else v


def signed_byte(v):
    v &= 0xFF
    return v - 256 if v >= 128 else v


def price(spell, level, has_castle, tier, surcharge, prices):
    base = prices[min(level, 2)]
    if spell != 2:
        return base
    if not has_castle:
        return min(base + 3000, I32_MAX) if surcharge else base
    v = LADDER[max(0, min(tier, 7))]
    if tier < 7:
        if level == 1:
            v = (v * 320) >> 8
        elif level == 2:
            v = (v * 384) >> 8
    if tier <= 0 and surcharge:
        v += 3000
    return max(0, min(v, I32_MAX))


def refresh(spell, count, thresholds, earned, granted, castle_earned, cheat, grant, current):
    if not cheat and castle_earned >= 8:
        castle_earned = 7
    if spell == 2:
        earned = castle_earned
    total = wrap32(earned + granted)
    n = signed_byte(count)
    reached = 0
    for k in range(n - 1, -1, -1):
        if thresholds[min(k, 2)] <= total:
            reached = k
            break
    in_force = max(n - 1, 0) if grant else reached
    return reached, min(current, in_force), castle_earned


def main():
    dump = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    checked = ladder = grown = 0
    for seed in range(seeds):
        out = subprocess.run([dump, str(seed), str(cases)], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            kind, *rest = line.split()
            v = [int(t) for t in rest]
            if kind == "P":
                spell, level, has_castle, tier, surcharge = v[:5]
                want = price(spell, level, has_castle, tier, surcharge, v[5:8])
                got = v[8]
                ladder += spell == 2 and has_castle
            else:
                spell, count, t0, t1, t2, earned, granted, castle_earned, cheat, grant, _, current = v[:12]
                want = refresh(spell, count, [t0, t1, t2], earned, granted, castle_earned, cheat, grant, current)
                got = tuple(v[12:15])
                grown += got[0] > 0
            if got != want:
                sys.exit(f"seed {seed}: {line!r}: model says {want}")
            checked += 1
    if ladder == 0 or grown == 0:
        sys.exit("the cases never reached the castle ladder or a level above 0")
    print(f"{checked} cases agree ({ladder} on the castle ladder, {grown} above level 0)")


if __name__ == "__main__":
    main()
