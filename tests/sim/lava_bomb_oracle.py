#!/usr/bin/env python3
"""An independent model of the first game's lava bombs, step by step: the throw from a volcano's
eruption start (life, heading and speed from the bomb's allocated random word, the velocity from
the sine table, 64 above the ground, the volcano's next word as its own), then each step: the
count-down, the velocity clamp to 80 a step, gravity 28 between -384 and 256 (a rise of 1300 over
the first ten steps), the bounce with a quarter of the speed, the splash over water, the search for
a fire within 128 in the four cells around the landing point (a new fire of life 30 and strength
150 when there is none), settling below 29, and the roll on the slope of the four corner heights
with 250/256 kept. Checked against ruv_sim_lava_bomb_dump over a flat map with lakes (with fires
put 128 and 129 from where the model says each bomb lands first), rolling hills and rough ground.

Usage: lava_bomb_oracle.py <ruv_sim_lava_bomb_dump> [cases per map]
"""
import math
import random
import struct
import subprocess
import sys

from trig_tables import COS, SIN, height_at, s16

M32 = 0xFFFFFFFF
OWNER = 4242
STEPS = 260  # a bomb lives at most 200 steps


def step_word(r, mask=M32):
    return (r * 9377 + 9439) & mask


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


class Bomb:
    pass


def throw(allocated, volcano_word, width, x, y, plane):
    mask = 0xFFFF if width else M32
    r = allocated & mask
    r1 = step_word(r)
    r2 = step_word(r1)
    r3 = step_word(r2)
    b = Bomb()
    b.max_life = r1 % 100 + 100
    b.heading = r3 % 2048
    b.speed = r2 % 50 + 52
    b.dx = s16((SIN[b.heading] * b.speed) >> 16)
    b.dy = s16(-((COS[b.heading] * b.speed) >> 16))
    b.x, b.y = x, y
    b.z = s16(height_at(plane, x, y) + 64)
    b.vs = 256
    b.word = step_word(volcano_word, mask)
    b.timer = 0
    b.life = b.max_life
    b.finished = 0
    return b


def fire_near(fires, x, y, z):
    c, r = ((x - 128) & 0xFFFF) >> 8, ((y - 128) & 0xFFFF) >> 8
    cells = {(c, r), ((c + 1) & 255, r), (c, (r + 1) & 255), ((c + 1) & 255, (r + 1) & 255)}
    for fx, fy, fz in fires:
        if (fx >> 8, fy >> 8) not in cells:
            continue
        dx, dy, dz = s16(fx - x), s16(fy - y), s16(fz - z)
        if math.isqrt(dx * dx + dy * dy + dz * dz) < 129:
            return True
    return False


def roll(b, plane, x, y):
    c, r = x >> 8, y >> 8

    def h(cc, rr):
        return plane[((rr & 255) << 8) | (cc & 255)]

    a, bb, d, e = h(c, r), h(c, r + 1), h(c + 1, r), h(c + 1, r + 1)
    b.dx = trunc_div(s16(a + bb - d - e + b.dx) * 250, 256)
    b.dy = trunc_div(s16(a + d - bb - e + b.dy) * 250, 256)


def step(b, plane, tiles, fires, n, events, stats):
    """One step; appends what it made to events."""
    old = b.life
    b.life -= 1
    if old < 0:
        b.finished = 1
        return
    vx, vy = max(-80, min(80, b.dx)), max(-80, min(80, b.dy))
    b.dx, b.dy = vx, vy
    nx, ny, nz = (b.x + vx) & 0xFFFF, (b.y + vy) & 0xFFFF, s16(b.z + b.vs)
    b.vs = min(max(b.vs - 28, -384), 256)
    g = height_at(plane, nx, ny)
    to = nz
    if nz < g:
        to = g
        b.vs = -trunc_div(b.vs, 4)
        if tiles[((b.y >> 8) << 8) | (b.x >> 8)] == 0:
            events.append((n, 5, nx, ny, g, None, None, OWNER))
            b.finished = 1
            stats["splashes"] += 1
        else:
            stats["landings"] += 1
            if not fire_near(fires, nx, ny, g):
                fires.append((nx, ny, g))
                events.append((n, 6, nx, ny, g, 30, 150, OWNER))
                b.timer = 0
            if b.vs < 29:
                b.vs = 0
            elif b.vs > 0:
                stats["bounces"] += 1
    b.timer = s16(b.timer + 1)
    b.x, b.y, b.z = nx, ny, to
    if to == g:
        before = (b.dx, b.dy)
        roll(b, plane, nx, ny)
        if (b.dx, b.dy) != before:
            stats["rolls"] += 1


def first_landing(b, plane, tiles):
    """Where the bomb first comes down on land, by the model, with no fires about."""
    probe = Bomb()
    probe.__dict__.update(b.__dict__)
    stats = {"splashes": 0, "landings": 0, "bounces": 0, "rolls": 0}
    for n in range(1, STEPS + 1):
        before = stats["landings"]
        events = []
        step(probe, plane, tiles, [], n, events, stats)
        if stats["landings"] > before:
            return probe.x, probe.y
        if probe.finished:
            return None
    return None


def maps(rng):
    flat = bytes([2] * 65536)
    lakes = bytearray([1] * 65536)
    for _ in range(60):
        c, r, w, h = rng.randrange(256), rng.randrange(256), rng.randrange(1, 6), rng.randrange(1, 6)
        for rr in range(r, r + h):
            for cc in range(c, c + w):
                lakes[((rr & 255) << 8) | (cc & 255)] = 0
    a, b, c = rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5), 60
    hills = bytes(max(0, min(255, int(c + a * (i & 255) + b * (i >> 8) + 20 * math.sin((i & 255) / 7.0)
                                      + 15 * math.cos((i >> 8) / 5.0) + rng.uniform(-3, 3)))) for i in range(65536))
    rough = bytes(rng.randrange(40, 200) for _ in range(65536))
    return [("flat with lakes", flat, bytes(lakes)), ("hills", hills, bytes(lakes)), ("rough", rough, bytes(lakes))]


def run_map(dump, name, plane, tiles, rng, cases, stats):
    inputs = []
    blob = bytearray(plane + tiles)
    for k in range(cases):
        x, y = rng.randrange(65536), rng.randrange(65536)
        word = rng.randrange(1 << 32)
        if name == "flat with lakes":
            fires = [((x + 32768) & 0xFFFF, y)]  # far away; it may be moved next to the landing point below
        else:
            fires = [(rng.randrange(x - 600, x + 600) & 0xFFFF, rng.randrange(y - 600, y + 600) & 0xFFFF)
                     for _ in range(rng.randrange(0, 4))]
        inputs.append([x, y, word, fires])
    # On the flat map, half the bombs come down next to a fire 128 or 129 away: the model finds the
    # landing point from the throw (the allocated word is only known after the dump ran: a first
    # pass, with the fire far away, gives it).
    probe = bytearray(blob)
    for x, y, w, fires in inputs:
        probe += struct.pack("<HHIHB", x, y, w, 1, len(fires))
        for fx, fy in fires:
            probe += struct.pack("<HH", fx, fy)
    first = subprocess.run([dump], input=bytes(probe), capture_output=True, check=True).stdout.decode()
    throws = [l.split() for l in first.splitlines() if l.startswith("B ")]
    cases_out = [l.split() for l in first.splitlines() if l.startswith("CASE ")]
    planned = {}
    if name == "flat with lakes":
        for k, (inp, t, c) in enumerate(zip(inputs, throws, cases_out)):
            if k % 2:
                continue
            b = throw(int(t[1]), inp[2], int(c[3]), inp[0], inp[1], plane)
            land = first_landing(b, plane, tiles)
            if land is None:
                continue
            gap = 128 if k % 4 == 0 else 129
            inp[3] = [((land[0] + gap) & 0xFFFF, land[1])]
            planned[k] = gap
    for x, y, w, fires in inputs:
        blob += struct.pack("<HHIHB", x, y, w, STEPS, len(fires))
        for fx, fy in fires:
            blob += struct.pack("<HH", fx, fy)
    out = subprocess.run([dump], input=bytes(blob), capture_output=True, check=True).stdout.decode()
    blocks = out.split("CASE ")[1:]
    if len(blocks) != len(inputs):
        sys.exit(f"{name}: {len(blocks)} cases printed, {len(inputs)} sent")
    for k, (block, (x, y, word, fires)) in enumerate(zip(blocks, inputs)):
        lines = block.splitlines()
        where = f"{name} case {k} ({x}, {y}) word {word}"
        head = lines[0].split()
        width = int(head[2])
        got_throw = list(map(int, lines[1].split()[1:]))
        b = throw(got_throw[0], word, width, x, y, plane)
        want_throw = [got_throw[0], b.max_life, b.heading, b.speed, b.dx, b.dy, b.x, b.y, b.z, b.vs, b.word]
        if got_throw != want_throw:
            sys.exit(f"{where}: thrown {got_throw}, model {want_throw}")
        fire_points = [(fx, fy, height_at(plane, fx, fy)) for fx, fy in fires]
        got_steps = [list(map(int, l.split()[1:])) for l in lines[2:] if l.startswith("S ")]
        got_events = [tuple(map(int, l.split()[1:])) for l in lines[2:] if l.startswith("N ")]
        events = []
        rise = None
        start_z = b.z
        lit_first = None
        for n in range(1, STEPS + 1):
            landings = stats["landings"]
            step(b, plane, tiles, fire_points, n, events, stats)
            if lit_first is None and stats["landings"] > landings:
                lit_first = any(e[0] == n for e in events)
            if n == 10 and b.z - start_z == 1300:
                rise = True
            want = [n, b.x, b.y, b.z, b.dx, b.dy, b.vs, b.timer, b.life, b.finished]
            if n > len(got_steps):
                sys.exit(f"{where}: the dump stopped after {len(got_steps)} steps, model goes on: {want}")
            if got_steps[n - 1] != want:
                sys.exit(f"{where}: step {n}: bomb {got_steps[n - 1]}, model {want}")
            if b.finished:
                break
        if len(got_steps) != n:
            sys.exit(f"{where}: {len(got_steps)} steps printed, model ends after {n}")
        got_cmp = [(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]) if e[1] == 6 else (e[0], 5, e[2], e[3], e[4], None,
                                                                                         None, e[7]) for e in got_events]
        if got_cmp != events:
            sys.exit(f"{where}: made {got_cmp}, model {events}")
        stats["bombs"] += 1
        stats["steps"] += n
        if rise:
            stats["rose 1300"] += 1
        if k in planned:
            stats[f"fire at {planned[k]}: {'lit' if lit_first else 'none'}"] += 1


def main():
    dump = sys.argv[1]
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    rng = random.Random(20261215)
    stats = {"bombs": 0, "steps": 0, "splashes": 0, "landings": 0, "bounces": 0, "rolls": 0, "rose 1300": 0,
             "fire at 128: lit": 0, "fire at 128: none": 0, "fire at 129: lit": 0, "fire at 129: none": 0}
    for name, plane, tiles in maps(rng):
        run_map(dump, name, plane, tiles, rng, cases, stats)
    # The runs must reach every rule they are meant to check.
    for key in ("splashes", "bounces", "rolls", "rose 1300", "fire at 128: none", "fire at 129: lit"):
        if stats[key] == 0:
            sys.exit(f"oracle: no case reached '{key}': {stats}")
    if stats["fire at 128: lit"] or stats["fire at 129: none"]:
        sys.exit(f"oracle: the model itself missed the fire distance rule: {stats}")
    print("lava bomb oracle: " + ", ".join(f"{k} {v}" for k, v in stats.items()))


if __name__ == "__main__":
    main()
