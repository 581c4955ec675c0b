#!/usr/bin/env python3
"""An independent model of the archer's residue latch update at the end of a wander tick.

The latch: armed, value, saved armed, saved value (32-bit), pending, slot (16-bit), mark (8-bit).
L (only while pending is set) is whether a live thing lies strictly between the pending slot and
the archer n: true when slot >= n, false when slot + 1 = n, else any index between whose class is
not 0, not counting a seat's mount and class 5 things in states 233 and 234. P = pending and L.

Code 3 (died): nothing while pending is 0; L clears armed, saved armed and pending; otherwise
pending 1 at n. Every other code writes armed A, value 0, mark 0, saved armed S, saved value V,
pending 1, slot n, with (A, S, V): shooting (0, 0, P); code 4 (0, 1, clearance sign-extended);
code 6 (0, 0, P); code 2 (1, 0, 1) when P else (1, old saved armed, old saved value); codes 0 and 1
(1, 1, (C & ~0xFF) | code), C the carry word when P or the saved armed is 0, else the old saved
value. The carry word is RUV_M27_V34_SEED as an unsigned decimal (0x1000002A when absent or not a
number), or 0x1000002B with RUV_NO_M27_V34_CARRY set.

Runs the dump with the default carry, a numeric seed, a malformed seed and the carry switch set.

Usage: m15_latch_oracle.py <ruv_sim_m15_latch_dump> [seed] [cases]
"""
import os
import subprocess
import sys

POOL = 16
U32 = 0xFFFFFFFF


def carry_word(env):
    if "RUV_NO_M27_V34_CARRY" in env:
        return 0x1000002B
    text = env.get("RUV_M27_V34_SEED")
    if text is not None and text.isdigit() and int(text) <= U32:
        return int(text)
    return 0x1000002A


def live_between(classes, states, mount, a, end):
    if a >= end:
        return True
    if a + 1 == end:
        return False
    for i in range(a + 1, min(end, POOL)):
        if classes[i] == 0 or i == mount:
            continue
        if classes[i] == 5 and states[i] in (233, 234):
            continue
        return True
    return False


def update(classes, states, mount, latch, n, code, shooting, clearance, carry):
    armed, value, saved_armed, saved_value, pending, slot, mark = latch
    p_live = pending != 0 and live_between(classes, states, mount, slot, n)
    if code == 3:
        if pending == 0:
            return latch
        if p_live:
            return [0, value, 0, saved_value, 0, slot, mark]
        return [armed, value, saved_armed, saved_value, 1, n, mark]
    p = 1 if p_live else 0
    if shooting or code == 6:
        a, s, v = 0, 0, p
    elif code == 4:
        a, s, v = 0, 1, clearance & U32
    elif code == 2:
        a, s, v = (1, 0, 1) if p else (1, saved_armed, saved_value)
    else:
        base = carry if (p or saved_armed == 0) else saved_value
        a, s, v = 1, 1, (base & 0xFFFFFF00) | code
    return [a, 0, s, v, 1, n, 0]


def run(dump, seed, cases, extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
    env.update(extra)
    carry = carry_word(env)
    out = subprocess.run([dump, str(seed), str(cases)], check=True, capture_output=True, text=True, env=env).stdout
    seen = {}
    count = 0
    for line in out.splitlines():
        before, after = line.split("->")
        v = list(map(int, before.split()))
        classes, states, mount = v[:POOL], v[POOL:2 * POOL], v[2 * POOL]
        latch = v[2 * POOL + 1:2 * POOL + 8]
        n, code, shooting, clearance = v[2 * POOL + 8:]
        want = update(classes, states, mount, latch, n, code, shooting, clearance, carry)
        got = list(map(int, after.split()))
        if got != want:
            sys.exit(f"error: latch mismatch ({extra}): {line!r}, model {want}")
        p = latch[4] != 0 and live_between(classes, states, mount, latch[5], n)
        key = (code, bool(shooting), p, latch[2] == 0)
        seen[key] = seen.get(key, 0) + 1
        count += 1
    if count != cases or len(seen) < 30:
        sys.exit(f"error: too few cases or kinds: {count} cases, {len(seen)} kinds")
    return count, len(seen)


def main():
    dump = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1515
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    for extra in ({}, {"RUV_M27_V34_SEED": "12"}, {"RUV_M27_V34_SEED": "x12"},
                  {"RUV_NO_M27_V34_CARRY": "1", "RUV_M27_V34_SEED": "12"}):
        count, kinds = run(dump, seed, cases, extra)
        print(f"note: {extra or 'defaults'}: {count} latch updates of {kinds} kinds agree")


if __name__ == "__main__":
    main()
