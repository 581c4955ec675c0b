#!/usr/bin/env python3
"""An independent model of where a first-game spell shot starts (one map cell beside the caster on
the casting hand's side, or the caster's own point when the ground there lies above it) and of the
destination stamp along the cast's heading and pitch, checked against ruv_sim_spell_cast_dump.

Usage: spell_cast_oracle.py <ruv_sim_spell_cast_dump> [seeds] [casts]
"""
import subprocess
import sys

from trig_tables import COS, SIN

REACH = {3: 10240, 7: 10240, 11: 10240, 15: 16384, 18: 16384, 20: 16384, 22: 16384}


def u16(v):
    return v & 0xFFFF


def i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def launch(ground, x, y, z, heading, hand):
    a = (heading + 512 + 1024 * (1 - (hand & 1))) & 2047
    px = u16(x + (SIN[a] >> 8))
    py = u16(y - (COS[a] >> 8))
    if z < 32 * ground:  # flat ground: every point has the same height
        return x, y, i16(z + 100)
    return px, py, i16(z + 100)


def stamp(x, y, z, heading, pitch, reach):
    p = pitch & 2047
    h = heading & 2047
    if p == 0:
        across, drop = reach, 0
    else:
        across = (COS[p] * reach) >> 16
        drop = (SIN[p] * reach) >> 16
    return u16(x + ((SIN[h] * across) >> 16)), u16(y - ((COS[h] * across) >> 16)), i16(z - drop)


def main():
    dump = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    casts = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    checked = below = 0
    for seed in range(seeds):
        out = subprocess.run([dump, str(seed), str(casts)], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            v = [int(t) for t in line.split()]
            ground, x, y, z, heading, pitch, hand, spell = v[:8]
            want = launch(ground, x, y, z, heading, hand) + stamp(x, y, z, heading, pitch, REACH[spell])
            if tuple(v[8:]) != want:
                sys.exit(f"seed {seed}: cast {line!r}: model says {want}")
            checked += 1
            below += z < 32 * ground
    if checked == 0 or below == 0:
        sys.exit("oracle: no casts checked, or none from under the ground")
    print(f"{checked} casts agree ({below} from under the ground)")


if __name__ == "__main__":
    main()
