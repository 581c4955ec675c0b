#!/usr/bin/env python3
"""An independent model of first-game shots in flight, fireballs (state 0) and creature missiles
(state 15): the fireball's choice of the creature on its first tick (inside the cone of 113 units
of heading and pitch, at most 5120 away) with its launch turn of at most 34, and its homing turn
of 256 a tick after that; the missile's speed ramp (2 toward the cruise speed each tick), the flight vector along heading and pitch over the 16.16 sine table, the hit
test of its box against the creature's box in the map cells its scan visits, the ground and life
rules (a fireball that dives into the ground is put back where it was, a missile stays below), and
the impact point (the creature's box centre). Checked tick by tick against
ruv_sim_fireball_dump, which flies the shot through whole world ticks; on a hit the blast must
stand at the impact point and the creature must lose the blast's strength.

Usage: fireball_oracle.py <ruv_sim_fireball_dump> [seeds] [cases]
"""
import math
import subprocess
import sys

from trig_tables import COS, SIN, atan2_2048

GROUND = 3 * 32  # the dump's flat ground


def u16(v):
    return v & 0xFFFF


def i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def angle_gap(a, b):
    f = (a - b) & 2047
    return f if f <= 1024 else 2048 - f


def turn_step(c, w, rate):
    """At most rate toward w the shorter way; a half turn by the sign of the raw difference."""
    if c == w:
        return c
    diff = (w & 2047) - (c & 2047)
    if diff >= 1025:
        diff -= 2048
    if diff <= -1025:
        diff += 2048
    return (c + ((diff > 0) - (diff < 0)) * min(angle_gap(c, w), rate)) & 2047


def aim_at(x, y, z, px, py, pz):
    dx, dy = i16(px - x), i16(py - y)
    dist = math.isqrt(dx * dx + dy * dy)
    return atan2_2048(dx, dy), dist, atan2_2048(i16(z - pz), i16(-dist))


def ramp(speed, cruise):
    d = i16(cruise - speed)
    return i16(speed + 2 * ((d > 0) - (d < 0)))


def flight(x, y, z, heading, pitch, speed):
    s, drop = speed, 0
    p = pitch & 2047
    if s != 0 and p != 0:
        drop = (s * SIN[p]) >> 16
        s = (s * COS[p]) >> 16
    h = heading & 2047
    return u16(x + ((s * SIN[h]) >> 16)), u16(y - ((s * COS[h]) >> 16)), i16(z - drop)


def scanned_cells(x, y, box_hx):
    """The cells of rings 0..r around the nearest cell corner, the last offset of ring r left out."""
    r = (box_hx + 255) // 256
    col, row = ((x + 128) >> 8) & 255, ((y + 128) >> 8) & 255
    cells = set()
    for k in range(r + 1):
        ring = [(dx, dy) for dy in range(-k, k + 1) for dx in range(-k, k + 1) if max(abs(dx), abs(dy)) == k]
        if k == r:
            ring = ring[:-1]
        for dx, dy in ring:
            cells.add((((row + dy) & 255) << 8) | ((col + dx) & 255))
    return cells


def overlap(a, b):
    (ax, ay, az, adz, ahx, ahy, ahz), (bx, by, bz, bdz, bhx, bhy, bhz) = a, b
    return (abs(i16(ax - bx)) < ahx + bhx and abs(i16(ay - by)) < ahy + bhy
            and abs((az + adz) - (bz + bdz)) < ahz + bhz)


def check_case(lines, where):
    it = iter(lines)
    head = next(it).split()
    assert head[0] == "S", where
    state, x, y, z, heading, pitch, speed, cruise, life, dz, hx, hy, hz = (int(t) for t in head[1:])
    hit = None
    homing = False
    for line in it:
        v = line.split()
        if v[0] != "T":
            sys.exit(f"{where}: the shot never ended")
        t = int(v[1])
        cx, cy, cz, cdz, chx, chy, chz = (int(a) for a in v[2:9])
        got = tuple(int(a) for a in v[9:13])
        if state == 15:
            speed = ramp(speed, cruise)
        else:
            yaw, dist, pitch_to = aim_at(x, y, z, cx, cy, i16(cz + cdz))
            if homing:
                heading, pitch = turn_step(heading, yaw, 256), turn_step(pitch, pitch_to, 256)
            elif t == 1 and angle_gap(heading, yaw) <= 113 and dist <= 5120 and angle_gap(pitch, pitch_to) <= 113:
                homing = True
                delta = (turn_step(heading, yaw, 34) - (heading & 2047)) & 2047
                heading = u16(heading + (delta - 2048 if delta > 1024 else delta))
                pitch = pitch_to
        nx, ny, nz = flight(x, y, z, heading, pitch, speed)
        done = 1
        creature_cell = (cy & 0xFF00) | (cx >> 8)
        if creature_cell in scanned_cells(nx, ny, hx) and overlap((nx, ny, nz, dz, hx, hy, hz),
                                                                  (cx, cy, cz, cdz, chx, chy, chz)):
            x, y, z = cx, cy, i16(cz + cdz)
            hit = (x, y, z)
        elif nz < GROUND:
            if state == 15:
                x, y, z = nx, ny, nz  # released where it dived in
        else:
            x, y, z = nx, ny, nz
            life -= 1
            done = 0 if life >= 0 else 1
        want = (x, y, z, speed)
        if got != want + () or int(v[13]) != done:
            sys.exit(f"{where}: tick {t}: dump says {got} done={v[13]}, model says {want} done={done}")
        if done:
            break
    b = next(it).split()
    # The blast has had its own first step by then: x and y are where it was made, z has moved.
    if (int(b[1]), int(b[2])) != (x, y):
        sys.exit(f"{where}: blast at {b[1:3]}, model says {(x, y)}")
    lives = next(it).split()
    if hit and int(lives[2]) != int(lives[1]) - int(b[4]):
        sys.exit(f"{where}: creature life {lives[1]} -> {lives[2]}, the blast's strength is {b[4]}")
    return t, hit is not None, homing


def main():
    dump = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    hits = misses = homed = 0
    for seed in range(seeds):
        out = subprocess.run([dump, str(seed), str(cases)], check=True, capture_output=True, text=True).stdout
        blocks = out.split("CASE ")[1:]
        for block in blocks:
            lines = block.splitlines()
            _, was_hit, was_homing = check_case(lines[1:], f"seed {seed} case {lines[0]}")
            hits += was_hit
            misses += not was_hit
            homed += was_homing
    if hits == 0 or misses == 0 or homed == 0:
        sys.exit(f"oracle: want hits, misses and homing shots, got {hits} hits, {misses} misses, {homed} homing")
    print(f"fireball oracle: {hits} hits and {misses} misses agree ({homed} fireballs homed)")


if __name__ == "__main__":
    main()
