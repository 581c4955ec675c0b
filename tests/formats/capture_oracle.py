#!/usr/bin/env python3
"""Generator and model of retail capture images, written from the format and import rules.

Usage: capture_oracle.py <out-dir> <game vn1|vn2> <cases> <seed> <class:model,...> [RUV_NO_* ...]
       capture_oracle.py take <out.jsonl> <frames> [<pose log> [<tick>:<field> ...]]  (see write_take)

Writes, per case k, the state images case<k>_<i>.img (raw bytes) and, for the second game, the take
case<k>.oblr holding them; prints what decoding and importing image 0 into a 1000-slot world must
give, with the switches named on the command line set:

  case <k>
  lists <list_a ...> | <list_b ...>
  base <found> <base> <base160>                       (second game)
  frame <0|1> pacing <0|1> probe <0|1>                (second game)
  report <rebuilt> <recorded_free> <expected_free> <live> <inexact> <type_base> <S>
  free <slots ...>
  recycle <slots ...>
  cell <cell> <slots in list order ...>               (every non-empty cell, ascending)
  tile <cell> <neighbour> | tile unchanged
  end

Only the layout choices of the engine's table are copied (positions of fields no format rule
places); every rule is written here again from its description.
"""
import base64
import json
import os
import random
import struct
import sys

POOL = 1000
N = 1000
VN1_SIZE = 232713
VN2_SIZE = 224790
VN1_THINGS = 29795
VN1_PLAYERS = 13323
VN2_THINGS = 28302
VN2_PLAYERS = 11230
VN2_STRIDE = 2124
THING0 = 152227
VN2_BASE = 0x00500000


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def i32(b, at):
    return struct.unpack_from("<i", b, at)[0]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


class Layout:
    """Thing fields of both games: (class, model, flags, next, prev, x, y, life, type link)."""

    def __init__(self, game):
        if game == "vn1":
            self.thing0, self.size = VN1_THINGS, 164
            self.cls, self.model, self.flags, self.next, self.prev = 64, 65, 16, 20, 22
            self.x, self.y, self.z, self.life, self.link = 72, 74, 76, 12, 156
        else:
            self.thing0, self.size = VN2_THINGS, 168
            self.cls, self.model, self.flags, self.next, self.prev = 63, 64, 12, 32, 34
            self.x, self.y, self.z, self.life, self.link = 76, 78, 80, 8, 160

    def at(self, i):
        return self.thing0 + self.size * i


# ---- Generation -------------------------------------------------------------------------------


def generate(rng, game, pairs):
    lay = Layout(game)
    img = bytearray(VN1_SIZE if game == "vn1" else VN2_SIZE)
    things = {}
    s = rng.randrange(1, N)
    count = rng.randrange(20, 120)
    slots = rng.sample([i for i in range(1, N) if i != s], count)
    cells = [(rng.randrange(256), rng.randrange(256)) for _ in range(rng.randrange(2, 8))]
    human_cell = rng.choice(cells)
    for i in [s] + slots:
        cx, cy = human_cell if i == s else rng.choice(cells)
        c, m = (3, 0) if i == s else rng.choice(pairs)
        flags = 0x4 if rng.random() < 0.85 else 0
        if game == "vn2" and i != s and rng.random() < 0.15:
            flags |= 0x400
        things[i] = dict(c=c, m=m, flags=flags, x=(cx << 8) | rng.randrange(256), y=(cy << 8) | rng.randrange(256),
                         next=0, prev=0)
    # Recorded chains per cell, with faults: dead or unlinked records inside, stray links.
    by_cell = {}
    for i, t in things.items():
        by_cell.setdefault(((t["y"] & 0xFF00) | (t["x"] >> 8)), []).append(i)
    dead = [i for i in range(1, N) if i not in things]
    for members in by_cell.values():
        rng.shuffle(members)
        chain = []
        for i in members:
            chain.append(i)
            if rng.random() < 0.1:
                chain.append(rng.choice(dead))
        for a, b in zip(chain, chain[1:]):
            if a in things:
                things[a]["next"] = b
            if b in things:
                things[b]["prev"] = a
    for t in things.values():
        r = rng.random()
        if r < 0.03:
            t["next"] = rng.randrange(1000, 2000)
        elif r < 0.05:
            t["prev"] = rng.randrange(1, N)
    if rng.random() < 0.3:
        i = rng.choice(slots)
        things[i]["next"] = i  # a record that names itself
    # Type links.
    table = rng.randrange(0x1000, 0x100000) * 32 if game == "vn1" else rng.randrange(0x200000, 0x700000)
    for i, t in things.items():
        if game == "vn1":
            row = 7 if i == s else rng.randrange(0, 34)
            kind = rng.random()
            link = table + 32 * row + (16 if kind < 0.1 else 0)
            t["link"] = 0 if (kind > 0.9 and i != s) else link & 0xFFFFFFFF
        else:
            q = rng.randrange(-62, 101)
            t["link"] = (table + 34 * q + (1 if rng.random() < 0.05 else 0)) & 0xFFFFFFFF
    for i, t in things.items():
        o = lay.at(i)
        img[o + lay.cls] = t["c"]
        img[o + lay.model] = t["m"]
        struct.pack_into("<I", img, o + lay.flags, t["flags"])
        struct.pack_into("<H", img, o + lay.next, t["next"])
        struct.pack_into("<H", img, o + lay.prev, t["prev"])
        struct.pack_into("<H", img, o + lay.x, t["x"])
        struct.pack_into("<H", img, o + lay.y, t["y"])
        struct.pack_into("<h", img, o + lay.z, 300)
        struct.pack_into("<i", img, o + lay.life, rng.choice([1000, 5, -1]))
        struct.pack_into("<I", img, o + lay.link, t["link"])
    player = rng.randrange(8)
    free = [i for i in range(N - 1, 0, -1) if i not in things]
    if game == "vn1":
        struct.pack_into("<H", img, 8, player)
        struct.pack_into("<H", img, VN1_PLAYERS + 2049 * player + 10, s)
        struct.pack_into("<I", img, 4, rng.randrange(1 << 32))
        shape = rng.random()
        if shape < 0.35:
            rng.shuffle(free)
        elif shape < 0.6:
            free.pop(rng.randrange(len(free)))
        elif shape < 0.8:
            free.insert(rng.randrange(len(free)), free[0])
        else:
            free = free[: rng.randrange(len(free))]
        addresses = [THING0 + 164 * i for i in free]
        if rng.random() < 0.2 and addresses:
            addresses[rng.randrange(len(addresses))] += 2
        put_list(img, 40, 593, addresses)
        recycle = [THING0 + 164 * rng.choice(list(things)) for _ in range(rng.randrange(0, 6))]
        put_list(img, 4593, 4597, recycle)
        return img, dict(s=s, things=things)
    struct.pack_into("<H", img, 12, player)
    struct.pack_into("<H", img, 14, 8)
    struct.pack_into("<I", img, 8, rng.randrange(1 << 32))
    struct.pack_into("<H", img, VN2_PLAYERS + VN2_STRIDE * player + 10, s)
    live = [i for i, t in things.items()]
    listed = rng.sample(live, rng.randrange(1, 6))
    a = [VN2_BASE + 168 * i for i in listed]
    if rng.random() < 0.2:
        a.append(VN2_BASE + 168 * listed[0] + 5)  # no base from list A
    put_list(img, 53, 582, a)
    sac = [i for i in live if rng.random() < 0.1]
    for i in sac:
        img[lay.at(i) + 14] |= 0x02
    b = [VN2_BASE + 168 * i for i in sac] + [VN2_BASE + 168 * rng.choice(free) for _ in range(rng.randrange(0, 5))]
    rng.shuffle(b)
    put_list(img, 4582, 4586, b)
    struct.pack_into("<I", img, 224758, rng.choice([0, table]))
    return img, dict(s=s, things=things)


def put_list(img, count_at, list_at, addresses):
    struct.pack_into("<I", img, count_at, len(addresses) - 1 if addresses else 1000)
    for k, a in enumerate(addresses):
        struct.pack_into("<I", img, list_at + 4 * k, a & 0xFFFFFFFF)


def next_frame(rng, img):
    """A following image: the random word stepped or not, frame counters moved, a block changed."""
    out = bytearray(img)
    if rng.random() < 0.5:
        struct.pack_into("<I", out, 8, (u32(img, 8) * 9377 + 9439) & 0xFFFFFFFF)
    step = rng.choice([0, 1, 2])
    for i in range(1, N):
        o = VN2_THINGS + 168 * i
        if out[o + 63] != 0:
            d = step if rng.random() < 0.7 else rng.choice([0, 1, 2, 3])
            out[o + 62] = (out[o + 62] + d) & 0xFF
    if rng.random() < 0.3:
        p = u16(img, 12)
        out[VN2_PLAYERS + VN2_STRIDE * p + 1713 + rng.randrange(104)] ^= 0x5A
    if rng.random() < 0.1:
        i = rng.randrange(1, N)
        o = VN2_THINGS + 168 * i
        out[o + 63], out[o + 64] = 14, 5
        out[o + 12] = rng.randrange(2)
    return out


# ---- Decoding --------------------------------------------------------------------------------


def list_addresses(img, count_at, list_at):
    count = u32(img, count_at)
    if count >= 1000:
        return []
    return [u32(img, list_at + 4 * k) for k in range(count + 1)]


def vn1_thing_of(a):
    d = a - THING0
    if a < THING0 or d >= 164000 or d % 164:
        return None
    return d // 164


def find_base(img, addresses, flagged):
    if not addresses:
        return None
    b = addresses[0]
    rel = []
    for a in addresses:
        if (a - b) % 168:
            return None
        rel.append((a - b) // 168)
    lo, hi = min(rel), max(rel)
    for k in range(1 - lo, 999 - hi + 1):
        ok = True
        for r in rel:
            o = VN2_THINGS + 168 * (k + r)
            if img[o + 63] == 0 or (flagged and not img[o + 14] & 0x02):
                ok = False
                break
        if ok:
            return b - 168 * k if b >= 168 * k else None
    return None


def decode_vn2(img, sw):
    a = list_addresses(img, 53, 582)
    b = list_addresses(img, 4582, 4586)
    base = find_base(img, a, False)
    if base is None and "RUV_NO_VN2_SAC_BIT" not in sw:
        base = find_base(img, b, True)

    def rule(lst):
        out = []
        for x in lst:
            d = s32(x - base)
            if d % 168 == 0 and 0 <= d // 168 <= 999:
                out.append(d // 168)
        return out

    la, lb = (rule(a), rule(b)) if base is not None else ([], [])
    b160 = u32(img, 224758)
    if b160 == 0 and "RUV_NO_VN2_BASE160_RECOVER" not in sw and base is not None and base >= 736026:
        cand = base - 736026
        met, ok = False, True
        for i in range(1, N):
            o = VN2_THINGS + 168 * i
            if img[o + 63] == 0:
                continue
            t = s32(u32(img, o + 160) - cand)
            q = trunc_div(t, 34)
            if t - q * 34 != 0 or not -59 <= q <= 97:
                ok = False
                break
            met = True
        if ok and met:
            b160 = cand
    return la, lb, base, b160


def frame_test(p, n):
    if u32(n, 8) != (u32(p, 8) * 9377 + 9439) & 0xFFFFFFFF:
        return 0
    seen = False
    for i in range(1, N):
        o = VN2_THINGS + 168 * i
        if p[o + 63] == 0:
            continue
        seen = True
        if p[o + 62 : o + 65] != n[o + 62 : o + 65]:
            return 0
    return 1 if seen else 0


def pacing_test(p, n):
    counts = {0: 0, 1: 0, 2: 0}
    for i in range(1, N):
        o = VN2_THINGS + 168 * i
        if p[o + 63] == 0 or p[o + 63] != n[o + 63] or p[o + 64] != n[o + 64]:
            continue
        d = (n[o + 62] - p[o + 62]) & 0xFF
        if d in counts:
            counts[d] += 1
    return 1 if counts[1] and counts[1] >= counts[2] and counts[1] >= counts[0] else 0


def probe(images):
    prev, changed = None, False
    for img in images:
        for i in range(N):
            o = VN2_THINGS + 168 * i
            if img[o + 63] == 14 and img[o + 64] == 5:
                return img[o + 12] & 1
        p = u16(img, 12)
        at = VN2_PLAYERS + VN2_STRIDE * p + 1713
        if at + 104 > len(img):
            continue
        block = bytes(img[at : at + 104])
        if prev is not None and prev != block:
            changed = True
        prev = block
    return 1 if prev is not None and not changed else 0


# ---- Import ----------------------------------------------------------------------------------


def import_model(game, img, sw, la, lb, out):
    lay = Layout(game)
    if game == "vn1":
        p = u16(img, 8)
        s = u16(img, VN1_PLAYERS + 2049 * p + 10)
    else:
        p = u16(img, 12)
        s = u16(img, VN2_PLAYERS + VN2_STRIDE * p + 10)
    rec = lambda i, at, fn: fn(img, lay.at(i) + at)
    live = [img[lay.at(i) + lay.cls] != 0 for i in range(N)]
    flags = [u32(img, lay.at(i) + lay.flags) for i in range(N)]
    hidden = [game == "vn2" and bool(f & 0x400) for f in flags]
    if game == "vn1":
        linkable = [bool(f & 4) for f in flags]
    else:
        ghosts = "RUV_NO_VN2_IMPORT_GHOST_LINKED" not in sw
        linkable = [bool(flags[i] & 4) and (ghosts or not hidden[i]) for i in range(N)]
    nxt = [rec(i, lay.next, u16) for i in range(N)]
    prv = [rec(i, lay.prev, u16) for i in range(N)]
    cell = [(rec(i, lay.y, u16) & 0xFF00) | (rec(i, lay.x, u16) >> 8) for i in range(N)]
    start = 1 if (game == "vn2" and "RUV_NO_VN2_SEAT_SLOT0" in sw) else 0
    ent_live = [live[i] and i != s and i >= start for i in range(POOL)]
    ent_hidden = [ent_live[i] and hidden[i] for i in range(POOL)]

    # Report counts.
    report_live, inexact = 0, 0
    if game == "vn1":
        tbase = (u32(img, lay.at(s) + lay.link) - 224) & 0xFFFFFFFF
        for i in range(N):
            if i == s or not live[i]:
                continue
            report_live += 1
            link = u32(img, lay.at(i) + lay.link)
            d = (link - tbase) & 0xFFFFFFFF
            if link != 0 and (d & ~0x1FE0 or d // 32 >= 30):
                inexact += 1
    else:
        tbase = out["base160"]
        for i in range(start, N):
            if i == s or not live[i]:
                continue
            d = s32(u32(img, lay.at(i) + lay.link) - tbase)
            q = trunc_div(d, 34)
            if d - 34 * q != 0 or not -59 <= q <= 97:
                inexact += 1
            if not hidden[i]:
                report_live += 1

    # Chains, linking, stragglers.
    splice = "RUV_NO_CHAIN_GHOST_SPLICE" not in sw
    skip_s = game == "vn1" or "RUV_NO_VN2_IMPORT_HOLE_UNLINKED" not in sw
    on_map = lambda i: live[i] and linkable[i]
    visited = [False] * N
    chains = []
    for f in range(1, N):
        if not live[f]:
            continue
        pred = False
        if splice:
            q, steps = prv[f], 0
            while steps <= N and q != 0 and q < N:
                if on_map(q):
                    pred = True
                    break
                q = prv[q]
                steps += 1
        else:
            pred = prv[f] != 0
        if pred or not linkable[f] or visited[f]:
            continue
        chain, j, steps = [], f, 0
        while steps <= N and j != 0 and j < N and not visited[j]:
            if not on_map(j):
                if not splice:
                    break
                j = nxt[j]
                steps += 1
                continue
            visited[j] = True
            if j != s or not skip_s:
                chain.append(j)
            j = nxt[j]
            steps += 1
        chains.append(chain)
    head, enext, eprev, linked = {}, [0] * POOL, [0] * POOL, [False] * POOL

    def push(i):
        c = cell[i]
        old = head.get(c, 0)
        eprev[i], enext[i] = 0, old
        if old:
            eprev[old] = i
        head[c] = i
        linked[i] = True

    for chain in chains:
        for i in reversed(chain):
            if not linked[i]:
                push(i)
    for j in range(1, N):
        if (j == s and skip_s) or visited[j]:
            continue
        if ent_live[j] and linkable[j] and not linked[j]:
            push(j)

    # The seat's tile link.
    hc = cell[s]
    tile = None
    import_seat = game == "vn1" or "RUV_NO_VN2_IMPORT_SEAT" not in sw
    if import_seat:
        j, steps, nb = nxt[s], 0, 0
        while steps <= N and j != 0 and j < N:
            if j != s and live[j] and linkable[j]:
                nb = j if cell[j] == hc else 0
                break
            j = nxt[j]
            steps += 1
        tile = (hc, nb)
        restore = "RUV_NO_HUMAN_TILE_LINK" not in sw and (game == "vn1" or skip_s)
        if restore:
            if nb:
                eprev[s], enext[s] = eprev[nb], nb
                if eprev[s]:
                    enext[eprev[s]] = s
                else:
                    head[hc] = s
                eprev[nb] = s
            elif not head.get(hc, 0):
                head[hc], eprev[s], enext[s] = s, 0, 0
            else:
                t = head[hc]
                while enext[t]:
                    t = enext[t]
                enext[t], eprev[s], enext[s] = s, t, 0
            linked[s] = True

    # Free stack and recycle list.
    hidden_count = sum(1 for i in range(1, N) if i != s and ent_hidden[i]) if game == "vn2" else 0
    sources = [la] if game == "vn1" else [lb, la]
    kept, seen = [], set()
    for lst in sources:
        for x in lst:
            if x >= POOL or x == s or ent_live[x] or x in seen:
                continue
            seen.add(x)
            kept.append(x)
    if POOL == hidden_count + report_live + len(kept) + 2:
        free, rebuilt = kept, 0
    else:
        free, rebuilt = [i for i in range(POOL - 1, 0, -1) if i != s and not ent_live[i]], 1
    expected = max(POOL - report_live - hidden_count - 2, 0)
    if game == "vn1":
        recycle = [x for x in lb if x != 0 and x < POOL and x != s]
    elif "RUV_NO_RECYCLE_VICTIM" in sw:
        recycle = []
    else:
        keep_hidden = "RUV_NO_RECYCLE_GHOST_KEEP" not in sw
        recycle = [x for x in lb if x != 0 and x < POOL and x != s and ent_live[x] and (keep_hidden or not ent_hidden[x])]

    print("report %d %d %d %d %d %d %d" % (rebuilt, len(kept), expected, report_live, inexact, tbase, s))
    print("free " + " ".join(map(str, free)))
    print("recycle " + " ".join(map(str, recycle)))
    for c in sorted(head):
        members, j, steps = [], head[c], 0
        while j and steps <= POOL:
            members.append(j)
            j = enext[j]
            steps += 1
        if members:
            print("cell %d %s" % (c, " ".join(map(str, members))))
    print("tile %d %d" % tile if tile is not None else "tile unchanged")


# ---- Retail takes --------------------------------------------------------------------------------
#
# capture_oracle.py take <out.jsonl> <frames> [<pose log> [<tick>:<field> ...]]
#
# A first-game retail take over one small scene (the capturing player's vaskel at slot 5, things 7
# and 9 observed), one row per frame letter: A a row with no predecessor (the first row), T a tick
# that advances one captured frame, P a paused frame, S a tick whose capture skipped a frame, G a
# gap (two frame numbers on), N a row without a state image, M a tick whose previous image holds
# control word 48 (the move byte 48). Prints the counters the replay must reach:
#   expect <ticks> <segments> <graded> <skipped> <paused>
# With a pose log (the standard output of a replay check run with RUV_POSE_WINDOW), each graded
# image takes the session's values of its POSE line, so that a second run grades it clean; every
# <tick>:<field> then moves that captured field one away from the session's value.

VN1_MOUNT = 5
# Raw offsets of the fields the POSE line names: (record, offset, struct format).
VN1_POSE_FIELDS = {
    "x": ("mount", 72, "<H"), "y": ("mount", 74, "<H"), "z": ("mount", 76, "<h"),
    "yaw": ("mount", 30, "<H"), "aim_pitch": ("mount", 32, "<H"), "act_speed": ("mount", 126, "<h"),
    "tick_ctr": ("mount", 63, "<B"), "rand": ("mount", 4, "<I"),
    "eff_pitch": ("player", 1456, "<H"), "tgt_speed": ("player", 1446, "<h"), "strafe": ("player", 1450, "<h"),
    "roll_f": ("player", 1468, "<h"), "pitch_f": ("player", 1470, "<h"),
}
VN1_SCENE = [  # slot, class, model, x, y, z, next, prev, type row
    (5, 3, 0, 0x4080, 0x2040, 300, 7, 0, 7),
    (7, 5, 1, 0x4010, 0x2001, 280, 9, 5, 3),
    (9, 5, 2, 0x40F0, 0x20FF, 260, 0, 7, 4),
    (12, 2, 1, 0x1010, 0x3030, 100, 0, 0, 0),
]
VN1_OBSERVED = (7, 9)


def rand_step(r):
    return (r * 9377 + 9439) & 0xFFFFFFFF


def vn1_scene_image():
    img = bytearray(VN1_SIZE)
    struct.pack_into("<I", img, 4, 0x12345678)
    struct.pack_into("<H", img, VN1_PLAYERS + 10, VN1_MOUNT)
    for slot, c, m, x, y, z, nxt, prv, row in VN1_SCENE:
        o = VN1_THINGS + 164 * slot
        img[o + 64], img[o + 65] = c, m
        struct.pack_into("<iIHH", img, o + 12, 1000, 0x4, nxt, prv)
        struct.pack_into("<HHh", img, o + 72, x, y, z)
        struct.pack_into("<I", img, o + 4, 0x1000 + slot)
        struct.pack_into("<I", img, o + 156, 0x10000 + 32 * row if row else 0)
    scene = {t[0] for t in VN1_SCENE}
    put_list(img, 40, 593, [THING0 + 164 * i for i in range(N - 1, 0, -1) if i not in scene])
    put_list(img, 4593, 4597, [])
    return img


def vn1_obs(img):
    ents = []
    for slot in VN1_OBSERVED:
        o = VN1_THINGS + 164 * slot
        ents.append({"slot": slot, "class": img[o + 64], "model": img[o + 65], "sclass": 0, "smodel": 0, "flags": 4,
                     "id": slot, "life": 1000, "max_life": 1000, "x": 0, "y": 0, "z": 0, "heading": 0, "pitch": 0,
                     "target_yaw": 0, "speed": 0, "mana": 0, "mana_max": 0, "chase": 0, "owner_ptr": 0,
                     "tick_byte": img[o + 63], "rand": u32(img, o + 4)})
    return {"rng": u32(img, 4), "n_active": len(ents), "local_player": 0, "player_count": 1, "wizards": [],
            "control": [], "entities": ents}


def read_pose_log(path):
    """tick -> {field: session value} from the POSE lines of a replay check."""
    poses = {}
    with open(path) as f:
        for line in f:
            if not line.startswith("POSE t="):
                continue
            words = line.split("  <--")[0].split()
            values = {}
            for w in words[2:]:
                name, value = w.split("=", 1)
                values[name] = int(value.split("|")[-1])
            poses[int(words[1][2:])] = values
    return poses


def patch_pose(img, values, planted):
    for name, value in values.items():
        if name not in VN1_POSE_FIELDS:
            continue
        record, at, fmt = VN1_POSE_FIELDS[name]
        if name in planted:
            value += 1
        base = VN1_THINGS + 164 * VN1_MOUNT if record == "mount" else VN1_PLAYERS
        size = struct.calcsize(fmt)
        struct.pack_into(fmt, img, base + at, value & ((1 << (8 * size)) - 1) if fmt[1].isupper() else value)


def write_take(argv):
    out, frames = argv[0], argv[1]
    poses = read_pose_log(argv[2]) if len(argv) > 2 else {}
    planted = {}
    for item in argv[3:]:
        tick, field = item.split(":")
        planted.setdefault(int(tick), set()).add(field)
    img = vn1_scene_image()
    rows, t = [], 10
    previous_state = False
    counts = dict(ticks=0, segments=0, graded=0, skipped=0, paused=0)
    for k, kind in enumerate(frames):
        if k:
            t += 2 if kind == "G" else 1
        img = bytearray(img)
        img[VN1_PLAYERS + 1103] = 48 if k + 1 < len(frames) and frames[k + 1] == "M" else 0
        r = u32(img, 4)
        struct.pack_into("<I", img, 4, rand_step(rand_step(r)) if kind == "S" else rand_step(r))
        if kind in "TSM":
            for slot in VN1_OBSERVED:
                img[VN1_THINGS + 164 * slot + 63] = (img[VN1_THINGS + 164 * slot + 63] + 1) & 0xFF
        if kind == "N":
            rows.append({"t": t})
            previous_state = False
            continue
        written = img  # the graded images take the session's poses; the frames after them do not
        if kind in "AG" or not previous_state:
            counts["segments"] += 1
        elif kind == "P":
            counts["paused"] += 1
        else:
            counts["ticks"] += 1
            counts["skipped" if kind == "S" else "graded"] += 1
            if t in poses:
                written = bytearray(img)
                patch_pose(written, poses[t], planted.get(t, set()))
        previous_state = True
        rows.append({"t": t, "state": {"struct_b64": base64.b64encode(bytes(written)).decode()}, "obs": vn1_obs(img),
                     "input": {"keys_down": [], "mouse": {"x": 0, "y": 0}}})
    header = {"format": 1, "game": "vn1", "level": 0, "source": "retail", "tick_hz": 24,
              "channels": {"input": "devices", "obs": True, "state": True, "hash": False}}
    with open(out, "w") as f:
        f.write(json.dumps(header) + "\n")
        for row in rows:
            f.write(json.dumps(row) + "\n")
    print("expect %(ticks)d %(segments)d %(graded)d %(skipped)d %(paused)d" % counts)


def main():
    if sys.argv[1] == "take":
        return write_take(sys.argv[2:])
    out_dir, game, cases, seed, pair_text = sys.argv[1:6]
    sw = set(sys.argv[6:])
    pairs = [tuple(int(v) for v in p.split(":")) for p in pair_text.split(",") if p]
    rng = random.Random(int(seed))
    for k in range(int(cases)):
        img, _ = generate(rng, game, pairs)
        images = [img]
        if game == "vn2":
            images.append(next_frame(rng, img))
            images.append(next_frame(rng, images[-1]))
        for i, b in enumerate(images):
            with open(os.path.join(out_dir, "case%d_%d.img" % (k, i)), "wb") as f:
                f.write(b)
        print("case %d" % k)
        if game == "vn1":
            la = [t for t in (vn1_thing_of(a) for a in list_addresses(img, 40, 593)) if t is not None]
            lb = [t for t in (vn1_thing_of(a) for a in list_addresses(img, 4593, 4597)) if t is not None]
            print("lists %s | %s" % (" ".join(map(str, la)), " ".join(map(str, lb))))
            import_model(game, img, sw, la, lb, {})
        else:
            la, lb, base, b160 = decode_vn2(img, sw)
            print("lists %s | %s" % (" ".join(map(str, la)), " ".join(map(str, lb))))
            print("base %d %d %d" % (base is not None, base or 0, b160))
            print("frame %d pacing %d probe %d" % (frame_test(images[0], images[1]), pacing_test(images[0], images[1]),
                                                   probe(images)))
            with open(os.path.join(out_dir, "case%d.oblr" % k), "w") as f:
                f.write('{"format":1,"game":"vn2","source":"retail","tick_hz":24,"channels":{"input":"devices",'
                        '"obs":false,"state":true,"hash":false}}\n')
                for t, b in enumerate(images):
                    f.write('{"t":%d,"state":{"struct_b64":"%s"}}\n' % (t + 1, base64.b64encode(bytes(b)).decode()))
            import_model(game, img, sw, la, lb, {"base160": b160})
        print("end")


if __name__ == "__main__":
    main()
