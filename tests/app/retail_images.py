"""Retail save images of both games for the image tests, built with struct from the layouts'
offsets (not from our encoder), into the directory given as the argument.

For every case it writes NAME.gam and adds a row to cases.json: the error text the parser must
give, or the fields it must read and NAME.back, the exact bytes that writing the record back
must give.
"""
import json
import os
import random
import struct
import sys

rng = random.Random(50)


def noise(n):
    return bytes(rng.randrange(256) for _ in range(n))


def text_field(raw, width):
    return raw + bytes(width - len(raw))


def decoded(raw):
    return raw.split(b"\0")[0].decode("utf-8", "replace")


def vn1(name=b"Merlin", progress=None, a=3, b=2, level=5, magic=4, tail=b""):
    img = bytearray(142)
    struct.pack_into("<I", img, 0, magic)
    img[4:24] = text_field(name, 20)
    img[24:100] = noise(76)        # carried: 24..87, 88..95, 96..99
    img[104:128] = bytes(rng.choice([0, 0, 1, 9]) for _ in range(24))
    img[128], img[129] = a, b
    img[130:142] = noise(12)       # carried: 130..137, 138..141
    struct.pack_into("<I", img, 100, (level + a + b) * 4 if progress is None else progress)
    return bytes(img) + tail


def vn1_back(img, name, level):
    """What the writer must make of a record read from `img`."""
    out = bytearray(img[:142])
    out[4:24] = text_field(name.encode()[:19], 20)
    struct.pack_into("<I", out, 100, (level + out[128] + out[129]) * 4)
    return bytes(out)


def vn2(name=b"Campaign", wizard=b"Vaskel", level=11, signature=0xFFFFFFF7, stats=None, stats_magic=b"OBX3",
        tail=b""):
    img = bytearray(1319)
    struct.pack_into("<I", img, 0, signature)
    img[4:24] = text_field(name, 20)
    img[24:56] = text_field(wizard, 32)
    img[56:88] = noise(32)
    for p in range(6):
        struct.pack_into("<iHHHHHHB", img, 88 + 17 * p, rng.randrange(-5, 5), 4 + p, 30 + p, rng.randrange(1000),
                         rng.randrange(1000), rng.choice([1, 2, 3]), rng.choice([270, 305]), rng.randrange(256))
    img[190:206] = noise(16)
    struct.pack_into("<i", img, 206, level)
    img[210:214] = noise(4)
    owned = [rng.choice([0, 1]) for _ in range(26)]
    struct.pack_into("<26i", img, 214, *[rng.randrange(-100, 100000) for _ in range(26)])
    struct.pack_into("<26i", img, 318, *[rng.choice([0, 0, 250]) for _ in range(26)])
    struct.pack_into("<26H", img, 422, *owned)
    img[474:552] = noise(78)
    img[552:578] = bytes(rng.randrange(3) for _ in range(26))
    img[578:604] = noise(26)
    img[604:630] = bytes(owned)
    img[630:656] = noise(26)
    img[656:682] = bytes(rng.randrange(4) for _ in range(26))
    img[682:708] = bytes(rng.randrange(4) for _ in range(26))
    struct.pack_into("<hh", img, 708, 3, -1)
    img[712:719] = noise(7)
    struct.pack_into("<150i", img, 719, *[rng.randrange(0, 3600) for _ in range(150)])
    out = bytes(img)
    if stats is not None:
        out += stats_magic + struct.pack("<360i", *stats)
    return out + tail


def vn2_back(img, name, wizard):
    out = bytearray(img[:1319])
    out[4:24] = text_field(name.encode()[:19], 20)
    out[24:56] = text_field(wizard.encode()[:31], 32)
    return bytes(out)


STATS = [-1] * 360
STATS[12 * 3:12 * 4] = list(range(12))
STATS[12 * 29 + 11] = 2147483647


def main(out):
    os.makedirs(out, exist_ok=True)
    cases = []

    def add(game, name, img, back=None, error=None, **fields):
        with open(os.path.join(out, name + ".gam"), "wb") as f:
            f.write(img)
        row = {"game": game, "name": name}
        if error is not None:
            row["error"] = error
        else:
            with open(os.path.join(out, name + ".back"), "wb") as f:
                f.write(back)
            row.update(fields)
            if game == "vn1":
                row.update(spells=list(img[104:128]), progress=[img[128], img[129]])
            else:
                row.update(portals=[list(struct.unpack_from("<HH", img, 92 + 17 * p)) for p in range(6)],
                           earned_xp=list(struct.unpack_from("<26i", img, 214)),
                           caps=list(img[552:578]), hands=list(struct.unpack_from("<hh", img, 708)),
                           bonus_result=list(struct.unpack_from("<5i", img, 1299)))
        cases.append(row)

    img = vn1()
    add("vn1", "vn1_plain", img, img, label="Merlin", campaign_level=5)
    add("vn1", "vn1_short", vn1()[:141], error="VN1 save: 141 bytes (need 142)")
    add("vn1", "vn1_magic", vn1(magic=5), error="VN1 save: bad magic 5 (want 4)")
    img = vn1(tail=noise(58))
    add("vn1", "vn1_long", img, img[:142], label="Merlin", campaign_level=5)
    img = vn1(name=b"ABCDEFGHIJKLMNOPQRST")
    add("vn1", "vn1_full_name", img, vn1_back(img, "ABCDEFGHIJKLMNOPQRST", 5), label="ABCDEFGHIJKLMNOPQRST",
        campaign_level=5)
    img = vn1(progress=12)
    add("vn1", "vn1_counters_above", img, vn1_back(img, "Merlin", 0), label="Merlin", campaign_level=0)
    img = vn1(progress=43, a=0, b=0)
    add("vn1", "vn1_remainder", img, vn1_back(img, "Merlin", 10), label="Merlin", campaign_level=10)
    img = vn1(progress=0xFFFFFFFF, a=0, b=0)
    add("vn1", "vn1_level_clamped", img, vn1_back(img, "Merlin", 65535), label="Merlin", campaign_level=65535)
    for tag, raw in [("invalid", b"ab\xff\xe2\x82cd\xc0\xafe\xed\xa0\x80"), ("cut", "é".encode() * 10),
                     ("cut_four", b"x" + "😀".encode() * 4 + b"yyy"), ("empty", b"")]:
        img = vn1(name=raw)
        name = decoded(raw)
        add("vn1", "vn1_name_" + tag, img, vn1_back(img, name, 5), label=name, campaign_level=5)

    img = vn2()
    add("vn2", "vn2_plain", img, img, label="Campaign", wizard="Vaskel", campaign_level=11)
    add("vn2", "vn2_short", vn2()[:1318], error="VN2 save: 1318 bytes (need 1319)")
    add("vn2", "vn2_signature", vn2(signature=4), error="VN2 save: bad signature 0x00000004")
    img = vn2(stats=STATS)
    add("vn2", "vn2_stats", img, img, label="Campaign", wizard="Vaskel", campaign_level=11, stats=STATS)
    img = vn2(stats=STATS)[:2762]
    add("vn2", "vn2_stats_short", img, img[:1319], label="Campaign", wizard="Vaskel", campaign_level=11)
    img = vn2(stats=STATS, stats_magic=b"OBX2")
    add("vn2", "vn2_stats_wrong_magic", img, img[:1319], label="Campaign", wizard="Vaskel", campaign_level=11)
    img = vn2(stats=STATS, tail=noise(100))
    add("vn2", "vn2_stats_long", img, img[:2763], label="Campaign", wizard="Vaskel", campaign_level=11, stats=STATS)
    img = vn2(level=-3, name=b"N" * 20, wizard=b"W" * 32)
    add("vn2", "vn2_full_names", img, vn2_back(img, "N" * 20, "W" * 32), label="N" * 20, wizard="W" * 32,
        campaign_level=-3)
    raw_name, raw_wizard = b"\xe2\x82\xac" * 6 + b"\xe2\x82", b"z\x80\x80" + "ж".encode() * 14 + b"\xd0"
    img = vn2(name=raw_name, wizard=raw_wizard)
    add("vn2", "vn2_names_invalid", img, vn2_back(img, decoded(raw_name), decoded(raw_wizard)),
        label=decoded(raw_name), wizard=decoded(raw_wizard), campaign_level=11)

    with open(os.path.join(out, "cases.json"), "w") as f:
        json.dump(cases, f, indent=1)


if __name__ == "__main__":
    main(sys.argv[1])
