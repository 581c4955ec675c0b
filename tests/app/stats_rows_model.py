#!/usr/bin/python3
"""The end-of-level statistics screen's twelve rows, written again from the game's rules for
shares, ratios and percent texts, as an oracle for stats_rows.

Input: one tally per line, 22 integers: kills of wizards 0..7, nature kills, alive, spells total,
spells found, shots, hits, mana total, mana owned, mana in castle, elapsed ticks, then the five
label numbers 0..4 (label k is printed as "L{k}"; -1 takes the default label).
Output: per tally, twelve lines "label|value|indented|y", then a blank line.
"""
import sys

DEFAULT_LABELS = ["Creatures Killed", "Accuracy", "Spells found", "Mana", "Time Taken"]


def apportion(counts):
    """Per-mille shares by largest remainders, with a floor of one for any non-zero count."""
    total = sum(counts)
    if not counts or total == 0:
        return [0] * len(counts)
    shares = [c * 1000 // total for c in counts]
    order = sorted(range(len(counts)), key=lambda i: (-(counts[i] * 1000 % total), counts[i], i))
    for i in order[:1000 - sum(shares)]:
        shares[i] += 1
    for i, c in enumerate(counts):
        if c != 0 and shares[i] == 0:
            largest = max(range(len(shares)), key=lambda k: (shares[k], -k))
            shares[largest] -= 1
            shares[i] = 1
    return shares


def ratio(total, part):
    if part >= total:
        return 1000
    if part == 0:
        return 0
    c = 2000 * part + total
    return 1 if c < 2 * total else min(c // (2 * total), 999)


def percent_text(permille):
    return "%d.%d" % (permille // 10, permille % 10)


def count_and_percent(count, permille):
    return "%d (%s %%)" % (count, percent_text(permille))


def rows(v):
    kills, nature, alive = v[0:8], v[8], v[9]
    spells_total, spells_found, shots, hits = v[10], v[11], v[12], v[13]
    mana_total, mana_owned, mana_castle, ticks = v[14], v[15], v[16], v[17]
    labels = [DEFAULT_LABELS[k] if v[18 + k] < 0 else "L%d" % v[18 + k] for k in range(5)]

    by_rivals = sum(kills[1:8])
    kill_shares = apportion([kills[0], by_rivals, nature, alive])
    killed = 1000 if sum([kills[0], by_rivals, nature, alive]) == 0 else 1000 - kill_shares[3]
    owned = min(mana_total, mana_owned)
    castle = min(owned, mana_castle)
    split = [owned - castle, castle, mana_total - owned]  # outside the castle, in it, not owned
    mana_shares = apportion(split)
    owned_permille = 1000 if mana_total == 0 else mana_shares[0] + mana_shares[1]
    misses = max(shots - hits, 0)
    # Each mana figure under its own label: "in castle" is the castle's part.
    table = [
        (labels[0], count_and_percent(sum(kills) + nature, killed), False),
        ("by you", count_and_percent(kills[0], kill_shares[0]), True),
        ("by rivals", count_and_percent(by_rivals, kill_shares[1]), True),
        ("by nature", count_and_percent(nature, kill_shares[2]), True),
        ("still alive", count_and_percent(alive, kill_shares[3]), True),
        (labels[1], "%d hits, %d misses (%s %%)" % (hits, misses, percent_text(ratio(shots, hits))), False),
        (labels[2], count_and_percent(spells_found, ratio(spells_total, spells_found)), False),
        (labels[3] + " claimed", count_and_percent(split[0] + split[1], owned_permille), False),
        ("in castle", count_and_percent(split[1], mana_shares[1]), True),
        ("in dwellings", count_and_percent(split[0], mana_shares[0]), True),
        (labels[3] + " unclaimed", count_and_percent(split[2], mana_shares[2]), False),
        (labels[4], "%dh %02dm %02ds" % (ticks // 86400, ticks // 1440 % 60, ticks // 24 % 60), False),
    ]
    # Rows taken from a label (0, 5, 6, 7) lie 37 below the one before, the others 24; label 4's row at 372.
    y, out = 56, []
    for i, (label, value, indented) in enumerate(table):
        if i == 11:
            y = 372
        elif i > 0:
            y += 37 if i in (5, 6, 7) else 24
        out.append("%s|%s|%d|%d" % (label, value, 1 if indented else 0, y))
    return out


def main():
    for line in sys.stdin:
        if line.strip():
            print("\n".join(rows([int(t) for t in line.split()])))
            print()


if __name__ == "__main__":
    main()
