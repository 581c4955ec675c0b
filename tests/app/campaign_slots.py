"""Save slots for the campaign tests, written the way a user's files may lie: archives made with
zipfile (save.json, campaign.bin and, for a mid-level save, snapshot.bin), the original games' own
save files alone, an archive of another save version and damaged files. The save images come from
retail_images.py (built from the layouts' offsets, not from our encoder).

usage: campaign_slots.py slots <working folder>
       campaign_slots.py member <archive> <member> <out file>
"""
import json
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import retail_images  # noqa: E402


def header(game, label, level, campaign_level, version=2, **extra):
    h = {"save_version": version, "game": game, "label": label, "saved_unix": 1700000000,
         "campaign_level": campaign_level, "level": level, "bake_epoch": 29}
    h.update(extra)
    return h


def archive(path, head, campaign, snapshot=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("save.json", json.dumps(head, indent=2))
        z.writestr("campaign.bin", campaign)
        if snapshot is not None:
            z.writestr("snapshot.bin", snapshot)


def raw(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def portals(img, states):
    """The image with its six portals' states set, and the first open one naming level 200."""
    out = bytearray(img)
    for p, state in enumerate(states):
        struct.pack_into("<H", out, 88 + 17 * p + 12, state)
        if state == 2:
            struct.pack_into("<H", out, 88 + 17 * p + 6, 200)
    return bytes(out)


def slots(root):
    vn1, vn2 = retail_images.vn1, retail_images.vn2
    s = os.path.join(root, "saves")
    # The first game: a finished campaign, level 25, a damaged archive, a retail file alone, a
    # mid-level save and a save at a level the next-level rule skips.
    archive(s + "/vn1/vaskdd00.obls", header("vn1", "Fifty", 50, 50), vn1(name=b"Fifty", level=50))
    archive(s + "/vn1/vaskdd01.obls", header("vn1", "Quarter", 25, 25), vn1(name=b"Quarter", level=25))
    raw(s + "/vn1/vaskdd02.obls", b"PK\x03\x04 not really an archive")
    raw(s + "/vn1/vaskdd03.gam", vn1(name=b"Merlin", level=5))
    archive(s + "/vn1/vaskdd04.obls",
            header("vn1", "Midway", 4, 4, resume={"bundle": "vn1-temperate", "entry_sha256": "",
                                                   "snapshot_version": 30, "tick": 480, "mana_pct": 37}),
            vn1(name=b"Midway", level=4), snapshot=b"\x01\x02\x03")
    archive(s + "/vn1/vaskdd05.obls",
            header("vn1", " \t ", 17, 17, vn1_quick_keys=[None, 3, None, None, None, None, None, None, None, 0],
                   vn1_spell_ring=list(range(24))),
            vn1(name=b"Skipper", level=17))
    # The expansion: finished at 25, one level short of it, an image of the wrong kind, a save of
    # version 1.
    archive(s + "/vn1uf/vaskdd00.obls", header("vn1uf", "Done", 25, 25), vn1(name=b"Done", level=25))
    archive(s + "/vn1uf/vaskdd01.obls", header("vn1uf", "Nearly", 24, 24), vn1(name=b"Nearly", level=24))
    archive(s + "/vn1uf/vaskdd02.obls", header("vn1uf", "Odd", 3, 3), vn1(magic=5))
    archive(s + "/vn1uf/vaskdd03.obls", header("vn1uf", "Elder", 6, 6, version=1), vn1(name=b"Elder", level=6))
    # The second game: all 25 levels done, an open portal naming level 200, a save of version 3,
    # a bad signature, a negative counter.
    archive(s + "/vn2/SAVE1.obls", header("vn2", "Finished", 25, 25),
            portals(vn2(name=b"Finished", level=25), [1, 3, 3, 1, 3, 0]))
    archive(s + "/vn2/SAVE2.obls", header("vn2", "Portal", 9, 200, vn2_map_stats=[4, 5, 6]),
            portals(vn2(name=b"Portal", level=9), [1, 3, 2, 2, 3, 0]))
    archive(s + "/vn2/SAVE3.obls", header("vn2", "Later", 12, 12, version=3),
            portals(vn2(name=b"Later", level=12), [3, 3, 3, 3, 3, 0]))
    archive(s + "/vn2/SAVE4.obls", header("vn2", "Bad", 1, 1), vn2(signature=4))
    archive(s + "/vn2/SAVE5.obls", header("vn2", "Negative", 0, 0),
            portals(vn2(name=b"Negative", level=-3), [3, 3, 3, 3, 3, 0]))


def main():
    if sys.argv[1] == "slots":
        slots(sys.argv[2])
    elif sys.argv[1] == "member":
        with zipfile.ZipFile(sys.argv[2]) as z:
            raw(sys.argv[4], z.read(sys.argv[3]))
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
