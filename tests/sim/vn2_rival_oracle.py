"""Independent model of the second-game rival's cave probe, 40-step wall walk and alive movement
and turn, checked against the simulation's answers (vn2_rival_oracle_dump)."""
import os
import random
import struct
import subprocess
import sys

from trig_tables import COS, SIN, height_at, s16

CAVE = 8


def probe(plane, x, y, flag, prev):
    def cave(cx, cy):
        return plane[(cy % 256) * 256 + (cx % 256)] == CAVE

    v = 1 if cave(x, y - 1) else (4 if cave(x, y + 1) else 0)
    sides = ((x + 1, 2), (x - 1, 8)) if flag else ((x - 1, 8), (x + 1, 2))
    for cx, bit in sides:
        if cave(cx, y):
            return v | bit
    if v:
        return v
    if flag:
        table = {1: (-1, -1, 0x608), 9: (-1, -1, 0x608), 2: (1, -1, 0xC01), 3: (1, -1, 0xC01),
                 4: (1, 1, 0x902), 6: (1, 1, 0x902), 8: (-1, 1, 0x304), 12: (-1, 1, 0x304)}
    else:
        table = {1: (1, -1, 0x302), 3: (1, -1, 0x302), 2: (1, 1, 0x604), 6: (1, 1, 0x604),
                 4: (-1, 1, 0xC08), 8: (-1, -1, 0x901), 9: (-1, -1, 0x901)}
    if prev not in table:
        return 0
    dx, dy, answer = table[prev]
    return answer if cave(x + dx, y + dy) else 0


WALK_DX = ((0, -1, 0, -1, 1, -1, 0, 0, 0, 0, -1, 0, 0, 0), (0, 1, 0, 0, -1, 1, -1, 0, 0, 1, 1, 0, 0, 0))
WALK_DY = ((0, 0, -1, 0, 0, 0, -1, -1, 1, 1, 0, 1, 0, 0), (0, 0, 1, 1, 0, 0, 0, 1, -1, 0, 0, 1, -1, 0))


def walk(plane, x, y, side, code, wrap):
    for _ in range(40):
        k = (code & 0xFF) % 14
        x += WALK_DX[side][k]
        y += WALK_DY[side][k]
        if wrap:
            x, y = x & 255, y & 255
        code = probe(plane, x & 255, y & 255, side == 1, code & 0xFF)
    return x, y, code


# Type row 67 of the wizard: largest and smallest turn step, height ceiling, clearance, fall step.
TURN_MAX, TURN_MIN, CEILING, CLEARANCE, FALL = 256, 5, 768, 128, -4


def sat16(v):
    return max(-32768, min(32767, v))


def turn(f30, f34, pace, tie):
    d = (f30 - f34) & 2047
    d = 2048 - d if d > 1024 else d
    q = 255 - pace
    divisor = (abs(q) // 16) * (1 if q >= 0 else -1) + 8
    step = max(TURN_MIN, min(TURN_MAX, int(d / divisor)))
    if not tie:
        diff = (f34 & 2047) - (f30 & 2047)
        if abs(diff) >= 1025:
            diff += 2048 if diff < 0 else -2048
        direction = (diff > 0) - (diff < 0)
    else:
        direction = 1 if (f34 - f30) % 2048 < 1025 else -1
    new = (f30 + direction * step) % 2048
    if f30 < f34 < new or f30 > f34 > new:
        new = f34
    return new


def move(h, m, tie):
    x, y, z, f30, f126, strafe = m["x"], m["y"], m["z"], m["f30"], m["f126"], m["strafe"]
    skip = m["skip"]
    if skip:
        skip = 0
    else:
        g = height_at(h, x, y)
        if z > g:
            z = sat16(z + FALL)
        if z <= g + CLEARANCE:
            z = sat16(g + CLEARANCE)
        a = f30 & 2047
        nx = (x + ((f126 * SIN[a]) >> 16)) & 0xFFFF
        ny = (y - ((f126 * COS[a]) >> 16)) & 0xFFFF
        if strafe:
            b = (f30 + 512) & 2047
            nx = (nx + ((strafe * SIN[b]) >> 16)) & 0xFFFF
            ny = (ny - ((strafe * COS[b]) >> 16)) & 0xFFFF
            strafe = strafe - 4 if strafe > 0 else strafe + 4
        x, y = nx, ny
        gap = s16(m["speed"] - f126)
        if gap > 0:
            f126 = s16(f126 + 16)
        elif gap < 0:
            f126 = s16(f126 - 16)
        f30 = turn(f30, m["f34"], m["pace"], tie)
    g = height_at(h, x, y)
    z = max(sat16(g + CLEARANCE), min(sat16(g + CEILING), z))
    return (x, y, z, f30, f126, strafe, skip)


def random_plane(rng, density):
    return bytes(CAVE if rng.random() < density else rng.choice((0, 2, 9, 7)) for _ in range(65536))


def run_dump(dump, blob, env_extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
    env.update(env_extra)
    return subprocess.run([dump], input=bytes(blob), capture_output=True, check=True, env=env).stdout.decode()


def check_probe(dump, plane, name):
    out = run_dump(dump, b"P" + plane, {}).splitlines()
    if len(out) != 32:
        sys.exit(f"probe {name}: expected 32 lines, got {len(out)}")
    bad = 0
    for flag in (0, 1):
        for prev in range(16):
            line = out[flag * 16 + prev]
            for i in range(65536):
                want = probe(plane, i & 255, i >> 8, flag == 1, prev)
                got = int(line[4 * i:4 * i + 4], 16)
                if got != want:
                    bad += 1
                    if bad <= 10:
                        print(f"probe {name} cell ({i & 255},{i >> 8}) flag {flag} prev {prev}: got {got:#x}, want {want:#x}")
    print(f"probe {name}: {32 * 65536 - bad}/{32 * 65536} agree")
    return bad == 0


def check_walk(dump, rng, plane, name):
    records = []
    for _ in range(3000):
        x, y, side = rng.randrange(256), rng.randrange(256), rng.randrange(2)
        code = probe(plane, x, y, side == 1, rng.choice((0, 1, 2, 3, 4, 6, 8, 9, 12)))
        if code == 0 and rng.random() < 0.7:
            continue
        records.append((x, y, side, code))
    blob = bytearray(b"W" + plane) + struct.pack("<I", len(records))
    for r in records:
        blob += struct.pack("<BBBH", *r)
    ok = True
    for wrap, env in ((True, {}), (False, {"RUV_NO_VN2_STEER_TILE_WRAP": "1"})):
        out = run_dump(dump, blob, env).splitlines()
        bad = 0
        for r, line in zip(records, out):
            want = walk(plane, r[0], r[1], r[2], r[3], wrap)
            got = tuple(int(v) for v in line.split())
            if got != want:
                bad += 1
                if bad <= 10:
                    print(f"walk {name} wrap {wrap} {r}: got {got}, want {want}")
        if len(out) != len(records):
            bad += 1
        print(f"walk {name} wrap {wrap}: {len(records) - bad}/{len(records)} agree")
        ok = ok and bad == 0
    return ok


def check_move(dump, rng):
    height = bytearray(rng.choice((20, 60, 120)) + rng.randrange(-15, 15) for _ in range(65536))
    for _ in range(3000):
        height[rng.randrange(65536)] = rng.randrange(256)
    records = []
    for _ in range(6000):
        x, y = rng.randrange(65536), rng.randrange(65536)
        if rng.random() < 0.3:
            x = (x & 0xFF00) | rng.choice((0, 255))
        g = height_at(height, x, y)
        z = s16(g + rng.choice((-300, 0, 100, 128, 129, 132, 500, 768, 769, 900, 32767)))
        f30 = rng.randrange(2048)
        f34 = rng.choice((rng.randrange(2048), (f30 + 1024) % 2048, f30, (f30 + rng.randrange(-40, 40)) % 2048))
        f126 = rng.choice((0, 16, 80, 100, 240, -80, 32767, -32768, rng.randrange(-500, 500)))
        speed = rng.choice((0, 80, 240, -80, 32767, -32768, f126))
        strafe = rng.choice((0, 0, 2, -2, 80, 79, -80, 4, 32767))
        pace = rng.choice((0, 1, 15, 16, 127, 128, 240, 252, 255, 300))
        records.append(dict(x=x, y=y, z=z, f30=f30, f34=f34, f126=f126, speed=speed, strafe=strafe, pace=pace,
                            skip=int(rng.random() < 0.05)))
    blob = bytearray(b"M" + height) + struct.pack("<I", len(records))
    for m in records:
        blob += struct.pack("<HHhHHhhhHB", m["x"], m["y"], m["z"], m["f30"], m["f34"], m["f126"], m["speed"],
                            m["strafe"], m["pace"], m["skip"])
    ok = True
    for tie, env in ((False, {}), (True, {"RUV_NO_TURN_TIE": "1"})):
        out = run_dump(dump, blob, env).splitlines()
        bad = 0 if len(out) == len(records) else 1
        for m, line in zip(records, out):
            want = move(height, m, tie)
            got = tuple(int(v) for v in line.split())
            if got != want:
                bad += 1
                if bad <= 10:
                    print(f"move tie {tie} {m}: got {got}, want {want}")
        print(f"move tie {tie}: {len(records) - bad}/{len(records)} agree")
        ok = ok and bad == 0
    return ok


def main():
    dump = sys.argv[1]
    rng = random.Random(35)
    ok = True
    for name, density in (("sparse", 0.15), ("dense", 0.55)):
        plane = random_plane(rng, density)
        ok = check_probe(dump, plane, name) and ok
        ok = check_walk(dump, rng, plane, name) and ok
    ok = check_move(dump, rng) and ok
    if not ok:
        sys.exit(1)


main()
