#!/usr/bin/env python3
"""Oracle for the statistic shares: recomputes every row that stats_shares_dump prints from the
rules as described (exact quotients and remainders with fractions, half-up rounding) and checks
that shares of a non-zero whole add up to 1000. Usage: stats_shares_oracle.py <dump program>."""
import math
import subprocess
import sys
from fractions import Fraction

U32 = 2**32


def floor_frac(f):
    return f.numerator // f.denominator


def half_up(f):
    return floor_frac(f + Fraction(1, 2))


def ints(text):
    return [int(v) for v in text.split(";")] if text else []


def apportion(counts):
    total = sum(counts)
    if total == 0:
        return [0] * len(counts)
    exact = [Fraction(c * 1000, total) for c in counts]
    shares = [floor_frac(q) for q in exact]
    remainders = [(q - s) * total for q, s in zip(exact, shares)]  # c * 1000 mod total
    order = sorted(range(len(counts)), key=lambda i: (-remainders[i], counts[i], i))
    missing = 1000 - sum(shares)
    for i in order[:missing]:
        shares[i] += 1
    for i, c in enumerate(counts):
        if c != 0 and shares[i] == 0:
            top = max(shares)
            shares[shares.index(top)] -= 1
            shares[i] = 1
    return shares


def scale(values, total):
    return [floor_frac(Fraction(v * 1000, total)) if total else 0 for v in values]


def ratio(total, part):
    if part >= total:
        return 1000
    if part == 0:
        return 0
    return min(max(half_up(Fraction(1000 * part, total)), 1), 999)


def tally_values(t):
    kills, nature, alive = t[0:8], t[8], t[9]
    spells_total, found, shots, hits, mana_total, owned, castle = t[10:17]
    rivals = sum(kills[1:]) % U32
    kill_counts = [kills[0], rivals, nature, alive]
    kill_shares = apportion(kill_counts)
    killed = 1000 if not any(kill_counts) else 1000 - kill_shares[3]
    o = min(mana_total, owned)
    c = min(o, castle)
    mana_shares = apportion([o - c, c, mana_total - o])
    mana_owned = 1000 if mana_total == 0 else mana_shares[0] + mana_shares[1]
    p1, p2 = ratio(spells_total, found), ratio(shots, hits)
    scores = [mana_owned]
    if any(kills) or nature or alive:
        scores.append(1000 - kill_shares[3])
    if shots:
        scores.append(p2)
    if spells_total:
        scores.append(p1)
    rating = half_up(Fraction(sum(scores), len(scores)))
    out = kill_shares + [killed] + mana_shares + [mana_owned, p1, p2, rating]
    for shares, whole in ((kill_shares, sum(kill_counts)), (mana_shares, mana_total)):
        if whole:
            assert sum(shares) == 1000, (t, shares)
    return out


def percent(v):
    if v == 0:
        return 0
    if v > 999:
        return 100
    return min(max(half_up(Fraction(v, 10)), 1), 99)


def main():
    failures = 0
    rows = 0
    for seed in (1, 20241215, 987654321):
        out = subprocess.run([sys.argv[1], str(seed)], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            rows += 1
            f = line.split(",")
            kind = f[0]
            if kind == "apportion":
                counts, got = ints(f[1]), ints(f[2])
                want = apportion(counts)
                if sum(counts):
                    assert sum(got) == 1000, line[:200]
            elif kind == "scale":
                got, want = ints(f[3]), scale(ints(f[1]), int(f[2]))
            elif kind == "ratio":
                got, want = [int(f[3])], [ratio(int(f[1]), int(f[2]))]
            elif kind == "tally":
                t = ints(f[1]) + [int(v) for v in f[2:11]]
                got = ints(f[11]) + [int(f[12])] + ints(f[13]) + [int(v) for v in f[14:18]]
                want = tally_values(t)
            elif kind == "percent":
                v = int(f[1])
                got, want = [int(f[2]), f[3]], [percent(v), "%d.%d" % (v // 10, v % 10)]
            else:
                raise SystemExit("error: unknown row " + line[:80])
            if got != want:
                failures += 1
                if failures <= 10:
                    print("mismatch:", line[:300], "want", want)
    print("note: %d rows compared, %d mismatches" % (rows, failures))
    return 1 if failures or rows < 20000 else 0


if __name__ == "__main__":
    sys.exit(main())
