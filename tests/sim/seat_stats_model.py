#!/usr/bin/python3
"""The seat statistics view's percentages and mana shares, modelled from their description, checked
against seat_stats_dump over random counters (zero totals, hits above shots, saturating ball sums)."""
import random
import subprocess
import sys

U32 = 0xFFFFFFFF


def pct(part, whole):
    return min(part * 100 // whole, 100)


def model(c):
    vn2 = c["game"] == 1
    spells = 26 if vn2 else 24
    present = [s for s in range(spells) if (c["census"] >> s) & 1]
    if vn2:
        held = [s for s in present if (c["collected"] >> s) & 1]
        missing = bin(c["missing"]).count("1")
        found = bin(c["missing"] & c["collected"]).count("1")
    else:
        held = [s for s in present if (c["rings"] >> s) & 1]
        missing = bin(c["missing"] & 0xFFFFFF).count("1")
        found = len([s for s in range(24) if (c["missing"] >> s) & 1 and (c["rings"] >> s) & 1])
    balls = min(sum(max(f, 0) for f, _ in c["balls"]), U32)
    seat_balls = min(sum(max(f, 0) for f, mine in c["balls"] if mine), U32)
    start = 1 if vn2 else 1000
    free_mana = max(max(c["mana_total"] - start, 0) - balls, 0)
    seat_free = max(max(c["capacity"] - 1000, 0) - seat_balls, 0)
    total = c["total"]
    kill_pct = 100 if total == 0 or total >= 2**31 else pct(c["kills"], total)
    hit_pct = 100 if c["shots"] == 0 else pct(c["hits"], c["shots"])
    spell_pct = 100 if not present else pct(len(held), len(present))
    owned = c["owned"] & U32
    if vn2:
        mana_pct = 0 if not c["castle"] else 100 if c["mana_total"] < 2 else pct(owned, c["mana_total"] - 1)
        overall = 0
    else:
        mana_pct = 100 if c["mana_total"] == 0 else pct(owned, c["mana_total"])
        parts = [mana_pct]
        if total != 0:
            parts.append(kill_pct)
        if c["shots"] != 0:
            parts.append(hit_pct)
        if present:
            parts.append(spell_pct)
        overall = sum(parts) // len(parts)
    fields = [c["kills"], total, c["shots"], c["hits"], len(present), len(held), owned, c["mana_total"], kill_pct,
              hit_pct, spell_pct, mana_pct, overall] + [0] * 9
    fields += [0, missing, found, 0, 0, free_mana, seat_free, 0, int(vn2), int(c["castle"])]
    return " ".join(str(f) for f in fields)


def pick(rng, *choices):
    return rng.choice(choices)()


def case(rng):
    small = lambda: rng.randrange(0, 12)
    big = lambda: rng.randrange(0, 2**32)
    balls = [(pick(rng, lambda: rng.randrange(-50, 5000), lambda: 2**31 - 1 - rng.randrange(4)), rng.randrange(2))
             for _ in range(rng.choice((0, 0, 1, 3, 4)))]
    return {
        "game": rng.randrange(2),
        "kills": pick(rng, small, big),
        "total": pick(rng, small, big, lambda: 0),
        "shots": pick(rng, small, lambda: 0, big),
        "hits": pick(rng, small, big),
        "owned": pick(rng, lambda: rng.randrange(-100, 5000), lambda: rng.randrange(-2**31, 2**31)),
        "mana_total": pick(rng, lambda: rng.randrange(0, 3), lambda: rng.randrange(0, 20000), big),
        "missing": rng.randrange(2**26),
        "collected": rng.randrange(2**26),
        "census": pick(rng, lambda: 0, lambda: rng.randrange(2**26)),
        "rings": rng.randrange(2**24),
        "castle": rng.randrange(2),
        "capacity": pick(rng, lambda: rng.randrange(0, 3000), lambda: rng.randrange(-2**31, 2**31)),
        "balls": balls,
    }


def main():
    rng = random.Random(23)
    cases = [case(rng) for _ in range(3000)]
    lines = []
    for c in cases:
        fields = [c["game"], c["kills"], c["total"], c["shots"], c["hits"], c["owned"], c["mana_total"], c["missing"],
                  c["collected"], c["census"], c["rings"], int(c["castle"]), c["capacity"], len(c["balls"])]
        for f, mine in c["balls"]:
            fields += [f, mine]
        lines.append(" ".join(str(f) for f in fields))
    out = subprocess.run([sys.argv[1]], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    got = out.stdout.splitlines()
    if len(got) != len(cases):
        print(f"error: {len(got)} lines for {len(cases)} worlds")
        return 1
    bad = 0
    for line, c, g in zip(lines, cases, got):
        want = model(c)
        if g != want:
            bad += 1
            if bad <= 5:
                print(f"error: input {line}\n  got  {g}\n  want {want}")
    print(f"note: {len(cases) - bad} of {len(cases)} worlds agree")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
