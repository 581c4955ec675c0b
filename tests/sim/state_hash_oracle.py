#!/usr/bin/env python3
"""Recomputes the state hash from the bytes the library taps, with an FNV-1a of its own: the
session hash, the World hash, world_state_hash (the "g." sections) and every digest row; checks
the published FNV-1a vectors, the no-World "world" row, the 36 sections that are never fed, and
one entity's 151 bytes packed here from its fields.

usage: state_hash_oracle.py <state_hash_dump> <scratch dir>
"""
import json
import os
import struct
import subprocess
import sys


def fnv1a(data, h=0xcbf29ce484222325):
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


EMPTY = """g.slot_gen g.ball_chain g.wiz_chain g.proj_chain g.bldg_chain g.paint_chain g.mob_chains
g.m27_v34_slot g.vn2_pinned g.vn1_pinned g.vn1_balloon_reg g.human_tag g.crt_rand g.vn1_buffet_post
g.ww_walk_published g.seat_view g.m22_seg_residue g.player_hurl g.player_flood_pull g.castle_reg
g.player_ghost g.player_vel g.vn2_flyers_clear g.skeletons_convert_traders g.human_roll_0x20
g.player_chain g.stats g.rival_banked_houses g.pal_flash g.castle_watchdog_fired g.bolt_fx
g.volcano_blind g.vn1_aim_latch g.vn2_beam_defer g.vn2_pred_axis g.vn2_slow""".split()

ENTITY = [("<IIiI", "rand max_life act_life flags"),
          ("<HHHHHhh", "next20 prev22 id24 f38 f40 f46 f50"),
          ("<BB", "f68 f69")]
TAIL = [("<Hh", "f144 f26"),
        ("<9Hh", "f28 f30 f32 f44 f34 f36 f52 f54 f56 f58"),
        ("<8B", "f59 f63 class64 model65 f66 f67 f70 f71"),
        ("<HHh5H", "x y z f78 f80 f82 f84 type86"),
        ("<BB", "frame88 frames89"),
        ("<hhh", "f126 f128 f130"),
        ("<ii", "f136 f140"),
        ("<H", "f146"),
        ("<B", "type_row"),
        ("<HHHh", "w146 dest_x dest_y site_z")]


def pack_entity(e):
    out = b"".join(struct.pack(f, *[e[n] for n in names.split()]) for f, names in ENTITY)
    out += struct.pack("<Q", 6)
    for i in range(6):
        out += struct.pack("<iH", e["mail%d_amt" % i], e["mail%d_src" % i])
    out += b"".join(struct.pack(f, *[e[n] for n in names.split()]) for f, names in TAIL)
    return out


def read_tap(d, stem):
    data = open(os.path.join(d, stem + ".bin"), "rb").read()
    starts = []
    for line in open(os.path.join(d, stem + ".sections")):
        name, at = line.rsplit(" ", 1)
        starts.append((name, int(at)))
    sections = {}
    for i, (name, at) in enumerate(starts):
        end = starts[i + 1][1] if i + 1 < len(starts) else len(data)
        sections[name] = data[at:end]
    return data, starts, sections


def main():
    tool, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    subprocess.run([tool, scratch], check=True)
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append("%s: %s, expected %s" % (what, got, want))

    check("fnv ''", fnv1a(b""), 0xcbf29ce484222325)
    check("fnv 'a'", fnv1a(b"a"), 0xaf63dc4c8601ec8c)
    check("fnv 'foobar'", fnv1a(b"foobar"), 0x85944171f73967e8)

    values, rows = {}, []
    for line in open(os.path.join(scratch, "values.txt")):
        parts = line.split()
        if parts[0] == "row":
            rows.append((parts[1], int(parts[2], 16)))
        else:
            values[parts[0]] = int(parts[1], 16)
    check("no-World row", fnv1a(bytes(8)), 0xa8c7f832281a39c5)
    check("library no-World row", values["no_world_row"], 0xa8c7f832281a39c5)

    sdata, sstarts, ssec = read_tap(scratch, "session")
    wdata, wstarts, wsec = read_tap(scratch, "world")
    check("session_hash", fnv1a(sdata), values["session_hash"])
    check("world_hash", fnv1a(wdata), values["world_hash"])
    # The World enters the session's stream as its hash: discriminant 1, then the value.
    check("world row bytes", ssec["world"], struct.pack("<QQ", 1, fnv1a(wdata)))
    body_end = dict(wstarts)["table"]
    check("world_state_hash", fnv1a(wdata[:body_end]), values["world_state_hash"])
    names = [n for n, _ in sstarts] + [n for n, _ in wstarts]
    check("digest row names", [n for n, _ in rows], names)
    for name, h in rows:
        check("row " + name, h, fnv1a(ssec[name] if name in ssec and not name.startswith("g.") else wsec[name]))
    for name in EMPTY:
        check("empty " + name, len(wsec.get(name, b"?")), 0)
        check("empty row " + name, dict(rows).get(name), 0xcbf29ce484222325)

    e = json.load(open(os.path.join(scratch, "entity.json")))
    packed = pack_entity(e)
    check("entity bytes", len(packed), 151)
    check("entity %d" % e["index"], wsec["g.ent[%d]" % e["index"]].hex(), packed.hex())

    for f in failures:
        print("error: " + f)
    print("note: %d digest rows, %d session bytes, %d World bytes checked" % (len(rows), len(sdata), len(wdata)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
