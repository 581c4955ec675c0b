"""Independent model of a second-game rival's spell launch (the shots of every spell with their
launch points, speeds, timers and chaining, and the FOOL'S MANA balls with their random draws),
checked against the simulation (vn2_rival_launch_oracle_dump) over a table of inputs.

A shot's fresh constructor values come from the dump's K lines (the shot-kind table is not modelled
here); everything the launch writes is computed from the rules alone."""
import random
import subprocess
import sys

from trig_tables import COS, SIN, height_at, s16

GROUND = 20
PLANE = [GROUND] * 65536
FIELDS = ["id24", "f68", "f69", "f140", "f44", "f71", "f30", "f32", "f34", "f36", "f126", "f40", "f26",
          "dest_x", "dest_y", "site_z", "f52", "f54", "f144"]

FIREBALL, POSSESS, SPEED_UP, MORPH, HEAL, LIGHTNING, METEOR = 0, 1, 3, 4, 5, 7, 9
STEAL, TREMOR, CRATER, QUAKE, VOLCANO, SUMMON, WELL, WHIRL, FOOLS, MINE, ALLY, CAVE_IN = (
    13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25)

# spell -> (kind, p1, p2, level flag) for spells whose shot does not depend on the mode.
FIXED = {METEOR: (3, 10, 17, True), STEAL: (8, 10, 25, False), TREMOR: (23, 10, 71, True),
         CRATER: (5, 10, 11, True), QUAKE: (2, 10, 15, True), VOLCANO: (4, 10, 9, True),
         SUMMON: (24, 10, 0, False), WELL: (22, 10, 67, True), WHIRL: (26, 10, 22, True),
         MINE: (29, 10, 0, False), ALLY: (25, 10, 0, False), CAVE_IN: (30, 10, 89, True)}


def s8(v):
    v &= 0xFF
    return v - 0x100 if v & 0x80 else v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def shift16(a, table):
    return (a * table) >> 16  # floor, as an arithmetic shift


def shot_row(spell, mode, tier):
    if spell == FIREBALL:
        return (28, 10, 76, False) if mode >= 2 else (0, 10, 0, False)
    if spell == POSSESS:
        if tier > 3:
            return None
        return ((1, 10, 12), (17, 10, 54), (17, 10, 69), (17, 10, 0))[tier] + (False,)
    if spell == LIGHTNING:
        return (12, 9, 9, False) if mode in (1, 2) else (9, 10, 23, False)
    return FIXED.get(spell)


def axis(spell, kind):
    if spell in (FIREBALL, LIGHTNING, STEAL, SUMMON, ALLY):
        return 0x14000
    if spell == POSSESS:
        return 0x12800 if kind == 1 else 0x14000
    if spell == METEOR:
        return 0x12800
    if spell in (TREMOR, CRATER, QUAKE, VOLCANO, WELL, WHIRL, MINE, CAVE_IN):
        return 0x1001000
    return 0x20000


def step_rand(r, narrow):
    r = (r * 9377 + 9439) & 0xFFFFFFFF
    return r & 0xFFFF if narrow else r


def model(case, fresh, wizard, token):
    (spell, mode_b, amount, level, has_record, x, y, z, f78, f126, h, p, t140, t30, charge, rand, narrow) = case
    if has_record:
        mode = s8(mode_b)
    else:
        amount, mode, mode_b = 0, 0, 0
    if spell in (WHIRL, CAVE_IN) and mode > 0:
        amount = trunc_div(amount, mode)
    amount16 = min(max(amount, 0), 65535)
    mode0 = max(mode, 0)
    made = []
    if spell == FOOLS:
        for _ in range(6):
            rand = step_rand(rand, narrow)
            r1 = rand
            rand = step_rand(rand, narrow)
            r2 = rand
            base = 140 if f126 < 35 else (f126 * 4 if f126 < 70 else 280)
            made.append({"f126": s16(base + (r1 & 127)), "id24": wizard, "f44": amount16, "f71": mode0,
                         "f144": 0, "f30": (h + r2 % 170 - 85) & 2047, "f32": p})
        return made, rand, charge
    tier = mode_b if has_record else level
    sp = shot_row(spell, mode, tier)
    if sp is None:
        return made, rand, charge
    kind, p1, p2, level_flag = sp
    carried = kind in (24, 25)
    z0 = s16(z if carried else z + f78)
    offsets = (113, -113) if spell == LIGHTNING and mode == 2 else (0,)
    for o in offsets:
        c = dict(fresh[kind])
        c.update(x=x, y=y, z=z0, model=kind)
        a, charge = charge, 0
        c["id24"] = wizard
        c["f68"], c["f69"] = p1, p2
        if not carried:
            c["f140"] = t140
        if kind not in (1, 17, 24, 8):
            c["f44"] = amount16
        if level_flag:
            c["f71"] = mode0
        if spell == STEAL:
            c["f71"] = level
        c["f30"], c["f32"] = h, p
        if spell in (POSSESS, SUMMON, MINE, ALLY):
            c["f126"] = s16(c["f126"] + f126)
        else:
            c["f126"] = min(max(c["f126"] + max(f126, 0), 384), 8192)
        c["f40"] = token
        c["f26"] = 200 if kind == 1 else (s16(t30) if kind == 17 else a)
        f = axis(spell, kind)
        if (f >> 16) & 0xFF != 2:
            d = s16(f & 0xFFFF)
            px, py, pz = x, y, z0
            if d != 0:
                reach, dz = d, 0
                if p != 0 and f & 0x10000:
                    reach = shift16(d, COS[p & 2047])
                    dz = shift16(d, SIN[p & 2047])
                px = (x + shift16(reach, SIN[h & 2047])) & 0xFFFF
                py = (y - shift16(reach, COS[h & 2047])) & 0xFFFF
                pz = z0 - dz
            if f > 0xFFFFFF:
                pz = height_at(PLANE, px, py)
            c["dest_x"], c["dest_y"], c["site_z"] = px, py, s16(pz)
        if o:
            c["f30"] = (h + o) & 2047
        made.append(c)
    if len(made) == 2:
        # The pair points at each other through f54: compared by the slot the other one got.
        made[0]["f54"], made[1]["f54"] = ("slot of", 1), ("slot of", 0)
    return made, rand, charge


def cases():
    rng = random.Random(4162)
    spells = [FIREBALL, POSSESS, LIGHTNING, METEOR, STEAL, TREMOR, CRATER, QUAKE, VOLCANO, SUMMON, WELL, WHIRL,
              MINE, ALLY, CAVE_IN, FOOLS, SPEED_UP, HEAL, 6, 8, 10, 11, 12, 14]
    out = []
    # Edge rows: LIGHTNING pair, POSSESS tiers, WHIRLWIND 900 / 3, pitch 0 and a steep pitch.
    for mode in range(5):
        out.append([POSSESS, mode, 10, 0, 1, 30000, 30000, 2000, 100, 50, 700, 0, 33, 77, 9, 1, 0])
    out.append([POSSESS, 0, 10, 3, 0, 30000, 30000, 2000, 100, 50, 700, 0, 33, 77, 9, 1, 0])
    out.append([LIGHTNING, 2, 40, 0, 1, 65000, 100, 3000, 300, 500, 2040, 1900, 12, 5, 40, 5, 0])
    out.append([WHIRL, 3, 900, 2, 1, 1000, 1000, 1500, 0, 90, 0, 0, 1, 1, 1, 1, 0])
    out.append([METEOR, 0, 10, 0, 1, 20000, 20000, 2500, 200, 0, 1024, 300, 1, 1, 1, 1, 0])
    for _ in range(400):
        spell = rng.choice(spells)
        mode = rng.choice([0, 1, 2, 3, 4, rng.randrange(256)])
        if spell == FOOLS:
            mode = rng.choice([0, 1, 2])  # above 2 the balls are refreshed by the ball rules
        out.append([spell, mode, rng.choice([rng.randrange(-5000, 80000), 10, 0]), rng.randrange(4),
                    int(rng.random() < 0.85), rng.randrange(65536), rng.randrange(65536),
                    rng.randrange(-3000, 12000), rng.randrange(3000), rng.randrange(-200, 9000),
                    rng.randrange(2048), rng.choice([0, rng.randrange(65536)]), rng.randrange(-100, 5000),
                    rng.randrange(65536), rng.randrange(201), rng.randrange(1 << 32), int(rng.random() < 0.3)])
    return out


def main():
    dump = sys.argv[1]
    table = cases()
    text = f"{len(table)}\n" + "\n".join(" ".join(str(v) for v in row) for row in table) + "\n"
    lines = subprocess.run([dump], input=text, capture_output=True, text=True, check=True).stdout.splitlines()
    fresh, runs, current = {}, [], None
    for line in lines:
        w = line.split()
        if w[0] == "K":
            fresh[int(w[1])] = dict(zip(FIELDS, map(int, w[2:])))
        elif w[0] == "C":
            current = {"wizard": int(w[2]), "token": int(w[3]), "made": []}
            runs.append(current)
        elif w[0] == "N":
            n = dict(zip(FIELDS, map(int, w[7:])))
            n.update(slot=int(w[1]), cls=int(w[2]), model=int(w[3]), x=int(w[4]), y=int(w[5]), z=int(w[6]))
            current["made"].append(n)
        elif w[0] == "R":
            current["rand"], current["charge"] = int(w[1]), int(w[2])
    if len(runs) != len(table):
        sys.exit(f"oracle: {len(runs)} cases dumped for {len(table)}")
    bad = 0
    shots = balls = 0
    for i, (case, run) in enumerate(zip(table, runs)):
        want, rand, charge = model(case, fresh, run["wizard"], run["token"])
        got = run["made"]
        problems = []
        if len(got) != len(want):
            problems.append(f"{len(got)} entities made, model {len(want)}")
        for k, (g, m) in enumerate(zip(got, want)):
            keys = [key for key in m if key in g]
            for key in keys:
                want_value = m[key]
                if isinstance(want_value, tuple):
                    want_value = got[want_value[1]]["slot"] if want_value[1] < len(got) else -1
                if g[key] != want_value:
                    problems.append(f"entity {k} {key} {g[key]} != {want_value}")
            if case[0] == FOOLS:
                balls += 1
            else:
                shots += 1
        if run["rand"] != rand or run["charge"] != charge:
            problems.append(f"rand/charge {run['rand']}/{run['charge']} != {rand}/{charge}")
        if problems:
            bad += 1
            if bad <= 10:
                print(f"case {i} {case}: " + "; ".join(problems[:6]))
    print(f"{len(table)} cases, {shots} shots, {balls} balls checked")
    if bad:
        sys.exit(f"oracle: {bad} cases differ")


if __name__ == "__main__":
    main()
