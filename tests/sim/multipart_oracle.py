#!/usr/bin/env python3
"""Independent model of the multi-part creatures' placement: model 22 segments around their
predecessors, model 27 heads around the body (placement, extension, final correction) and the
nine-segment neck bend. Feeds random cases to the C++ dump and compares every position.

The 16.16 sine and cosine tables and the arctangent table are made here from their definitions.
With --plant the model uses the next bend row of the neck table, and the comparison must fail.
"""
import math
import random
import subprocess
import sys

SIN = [round(math.sin(2 * math.pi * i / 2048) * 65536) for i in range(2048)]
COS = [round(math.cos(2 * math.pi * i / 2048) * 65536) for i in range(2048)]
ATAN = [math.trunc(math.atan(i / 256) * 1024 / math.pi) for i in range(257)] + [0]

NECK_ROWS = [
    (390, 20, 610, 30, -80, 9, 1771),
    (440, 110, 600, 0, -100, 407, 1685),
    (430, -100, 600, 0, -100, 1641, 1707),
    (420, 50, 450, 0, -70, 284, 1905),
    (420, -10, 450, 40, -70, 770, 1157),
]
BEND = [(0, 0), (106, 36), (151, 51), (191, 65), (220, 75), (246, 84), (275, 94), (297, 102),
        (318, 109), (338, 116), (361, 124), (380, 130), (398, 136), (416, 143), (437, 150), (454, 156)]
GROUND = 2 * 32
PLANT = "--plant" in sys.argv


def u16(v):
    return v & 0xFFFF


def i16(v):
    return ((v & 0xFFFF) ^ 0x8000) - 0x8000


def i8(v):
    return ((v & 0xFF) ^ 0x80) - 0x80


def mul(length, entry):
    """A 32-bit product shifted right by 16 (arithmetic)."""
    v = (length * entry) & 0xFFFFFFFF
    if v >= 1 << 31:
        v -= 1 << 32
    return v >> 16


def sin_of(length, angle):
    return mul(length, SIN[angle & 2047])


def cos_of(length, angle):
    return mul(length, COS[angle & 2047])


def atan2(dx, dy):
    if dx == 0 and dy == 0:
        return 0
    x, y = dx, dy
    a, b = abs(x), abs(y)

    def t(n, d):
        return ATAN[256 * n // d]

    if x >= 0 and y >= 0:
        return 1024 - t(x, y) if x < y else 512 + t(y, x)
    if x >= 0:
        return t(x, b) if x < b else 512 - t(b, x)
    if y >= 0:
        return 1024 + t(a, y) if a < y else 1536 - t(y, a)
    return 2048 - t(a, b) if b > a else 1536 + t(b, a)


def trunc_div(n, d):
    q = abs(n) // d
    return q if n >= 0 else -q


def m22_model(lead, length, frame, f46, f56, segments):
    """lead: (x, y, z, f80); segments: [(offset, f80)]. Returns [(x, y, z, f44)]."""
    chain = [dict(x=lead[0], y=lead[1], z=lead[2], f80=lead[3])]
    out = []
    curl = (f56 & 2) != 0
    for k, (offset, f80) in enumerate(segments):
        v = i8(offset)
        c = (frame - length + 15) * abs(v)
        if v < 0:
            d = 1024 - c if curl else 1024 + c
        else:
            d = c if curl else 2048 - c
        f44 = (d + f46) & 2047
        index = k + 1  # in chain, 0 is the lead
        ref = chain[index - 2] if index >= 2 else chain[index - 1]
        o = ref["f80"] + f80
        x = u16(ref["x"] + mul(o, SIN[f44]))
        y = u16(ref["y"] - mul(o, COS[f44]))
        z = i16(ref["z"] + ref["f80"] - f80)
        chain.append(dict(x=x, y=y, z=z, f80=f80))
        out.append((x, y, z, f44))
    return out


def head_model(body, neck, head_at, f34, f36, f126, f71, f69):
    bx, by, bz, bf30, bf32 = body
    r, a1, dz, lx, lz, a2, p = NECK_ROWS[min(neck, 4)]
    out = []
    # place_m27_head
    t1, t2, pitch = bf30 + a1, bf30 + a2, p + bf32
    arm = 672 if pitch & 2047 == 0 else cos_of(672, pitch)
    lift = 0 if pitch & 2047 == 0 else sin_of(672, pitch)
    hx = u16(bx + sin_of(r, t1) + sin_of(arm, t2))
    hy = u16(by - cos_of(r, t1) - cos_of(arm, t2))
    hz = i16(dz + bz - lift)
    out += [hx, hy, hz]
    # offset_m27_head
    if f126 != 0:
        yaw, pitch = f34 + bf30, f36 + bf32
        g = 0 if pitch & 2047 == 0 else sin_of(f126, pitch)
        reach = f126 if pitch & 2047 == 0 else cos_of(f126, pitch)
        hx, hy, hz = u16(hx + sin_of(reach, yaw)), u16(hy - cos_of(reach, yaw)), i16(hz - g)
    out += [hx, hy, hz]
    # place_m27_neck with the head put at head_at
    hx, hy, hz = u16(head_at[0]), u16(head_at[1]), i16(head_at[2])
    x, y, z = bx + sin_of(r, bf30 + a1), by - cos_of(r, bf30 + a1), bz + dz
    ddx, ddy, ddz = i16(hx - x), i16(hy - y), i16(hz - z)
    horizontal = ddx * ddx + ddy * ddy
    d = math.isqrt((horizontal + ddz * ddz) & 0xFFFFFFFF)
    k = 15 if d == 0 else 16 + min(-1, max(-16, trunc_div(468 - d, 24)))
    if PLANT:
        k = min(k + 1, 15)
    yaw = atan2(ddx, ddy)
    pitch = atan2(i16(-ddz), i16(-math.isqrt(horizontal)))
    clamp = f71 == 7 and f69 == 8
    b0, b1 = BEND[k]
    bends = [-b0, -b1, b1, b0, b0, b1, -b1, -b0]
    for i in range(9):
        if i >= 1:
            a = pitch + bends[i - 1]
            across = 96 if a & 2047 == 0 else cos_of(96, a)
            x += sin_of(across, yaw)
            y -= cos_of(across, yaw)
            z -= 0 if a & 2047 == 0 else sin_of(96, a)
        at_z = max(z, GROUND) if clamp else z
        out += [u16(x), u16(y), i16(at_z)]
    # adjust_m27_head
    z2 = hz + lz
    if 1 <= neck <= 3:
        out += [hx, hy, i16(z2)]
    else:
        pitch, yaw = p + bf32, bf30 + a2
        reach = lx if pitch & 2047 == 0 else cos_of(lx, pitch)
        lift = 0 if pitch & 2047 == 0 else sin_of(lx, pitch)
        out += [u16(hx + sin_of(reach, yaw)), u16(hy - cos_of(reach, yaw)), i16(z2 - lift)]
    return out


def main():
    dump = sys.argv[1]
    rng = random.Random(37)
    lines, expected = [], []
    for _ in range(400):
        lead = (rng.randrange(65536), rng.randrange(65536), rng.randrange(-2000, 8000), rng.randrange(0, 600))
        length, frame = rng.randrange(0, 16), rng.randrange(0, 101)
        f46, f56 = rng.randrange(-2048, 2048), rng.randrange(0, 4)
        segments = []
        for v in range(1, 8):
            segments += [(v, rng.randrange(0, 600)), ((-v) & 0xFF, rng.randrange(0, 600))]
        segments = segments[: 2 * rng.randrange(0, 8)]
        words = [*lead[:3], length, frame, f46, f56, lead[3], len(segments)]
        for offset, f80 in segments:
            words += [offset, f80]
        lines.append("m22 " + " ".join(map(str, words)))
        expected.append(("m22", [w for seg in m22_model(lead, length, frame, f46, f56, segments) for w in seg]))
    for _ in range(400):
        body = (rng.randrange(65536), rng.randrange(65536), rng.randrange(-2000, 8000), rng.randrange(2048),
                rng.choice([0, rng.randrange(2048)]))
        neck = rng.randrange(0, 6)
        spread = rng.choice([300, 700, 1200])
        head_at = (u16(body[0] + rng.randrange(-spread, spread)), u16(body[1] + rng.randrange(-spread, spread)),
                   body[2] + rng.randrange(-spread, spread))
        f34, f36 = rng.randrange(65536), rng.choice([0, rng.randrange(65536)])
        f126 = rng.choice([0, 192, -192, rng.randrange(-192, 193)])
        f71, f69 = rng.choice([(0, 0), (3, 1), (7, 8), (7, 1)])
        words = [*body, neck, *head_at, f34, f36, f126, f71, f69]
        lines.append("head " + " ".join(map(str, words)))
        expected.append(("head", head_model(body, neck, head_at, f34, f36, f126, f71, f69)))
    result = subprocess.run([dump], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    got = result.stdout.splitlines()
    if len(got) != len(expected):
        print(f"expected {len(expected)} lines, got {len(got)}")
        return 1
    bad = 0
    for case, line, (kind, want) in zip(lines, got, expected):
        words = line.split()
        values = [int(w) for w in words[1:]]
        if words[0] != kind or values != want:
            bad += 1
            if bad <= 5:
                print(f"case: {case}\n  c++:   {values}\n  model: {want}")
    print(f"{len(expected) - bad} passed, {bad} failed")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
