#!/usr/bin/env python3
"""Model of the doomsday pyramid's salvo choice: the random steps (9377, 9439; 16 bits when the
entity random width says so), the frame counter added and the word kept to 16 bits, the skip flag,
the first roll mod 70 with its creature-count tests and the fallback roll mod 29; compared with
choose_pyramid_salvo as salvo_model_dump prints it, over many seeds.
Usage: salvo_model.py <dump>."""
import random
import subprocess
import sys


def step(r, width):
    r = (r * 9377 + 9439) & 0xFFFFFFFF
    return r & 0xFFFF if width else r


def choose(rand, frame, flags, timer, shots, angle, chain0, chain25, crowd, width):
    rand = (step(rand, width) + frame) & 0xFFFF
    if flags & 0x80:
        return 0, rand, flags & ~0x80, timer, shots, angle
    i = rand % 70
    if 3 <= i <= 6:
        return 7, rand, flags, timer, shots, angle
    if i >= 40:
        timer = 8
        shots, angle = (8, 256) if i <= 48 else (3, 682)
        if i <= 48 and chain0 <= 27:
            return 6, rand, flags, timer, shots, angle
        if 49 <= i <= 58 and chain0 <= 3:
            return 3, rand, flags, timer, shots, angle
        if 59 <= i <= 68 and chain25 <= 5:
            return 5, rand, flags, timer, shots, angle
        if i == 69 and crowd <= 11:
            return 4, rand, flags, timer, shots, angle
    rand = (step(rand, width) + frame) & 0xFFFF
    k = rand % 29
    for top, weapon, n, t in ((7, 1, 10, 10), (17, 2, 8, 8), (25, 9, 1, 5), (27, 8, 1, 5), (28, 7, 24, 32)):
        if k <= top:
            return weapon, rand, flags, t, n, angle


def main():
    rng = random.Random(4646)
    cases = []
    for _ in range(20000):
        cases.append((rng.randrange(1 << 32), rng.randrange(1 << 20), rng.choice((0, 0, 0x80, 0x83, 0x42)),
                      rng.randrange(-5, 40), rng.randrange(30), rng.choice((0, 256, 682, 99)),
                      rng.randrange(40), rng.randrange(9), rng.randrange(16), rng.randrange(2)))
    text = "".join(" ".join(str(v) for v in c) + "\n" for c in cases)
    out = subprocess.run([sys.argv[1]], input=text.encode(), capture_output=True, check=True).stdout.decode()
    lines = out.splitlines()
    if len(lines) != len(cases):
        sys.exit(f"expected {len(cases)} lines, got {len(lines)}")
    weapons = {}
    for c, line in zip(cases, lines):
        want = list(choose(*c))
        got = [int(v) for v in line.split()]
        if got != want:
            sys.exit(f"case {c}: got {got}, expected {want}")
        weapons[want[0]] = weapons.get(want[0], 0) + 1
    if sorted(weapons) != list(range(10)):
        sys.exit(f"not every weapon was chosen: {weapons}")
    print(f"{len(cases)} salvo choices agree: " + ", ".join(f"weapon {w} {n}" for w, n in sorted(weapons.items())))


if __name__ == "__main__":
    main()
