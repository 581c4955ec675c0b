"""Writes level packages for the reader's tests into the directory given as the argument.

Two independent ZIP writers make them: Python's zipfile module (stored and deflated members)
and the Info-ZIP `zip` program. A few are then damaged on purpose (a flipped data byte, forged
declared sizes). The values here are mirrored by level_package_test.cpp.
"""
import functools
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

PLANE = 65536


@functools.lru_cache(maxsize=None)
def plane(kind, size=PLANE):
    formulas = {
        "height": lambda i: (i * 7) & 0xFF,
        "type": lambda i: (i >> 8) & 0xFF,
        "shading": lambda i: (i * 3) & 0xFF,
        "angle": lambda i: i & 0xFF,
        "ceiling": lambda i: 255 - (i & 0xFF),
    }
    f = formulas[kind]
    return bytes(f(i) for i in range(size))


def pretty(record):
    return (json.dumps(record, indent=2) + "\n").encode()


def meta(version=2, epoch=29, **extra):
    record = {"format_version": version}
    if epoch is not None:
        record["bake_epoch"] = epoch
    record.update({"game": "vn2", "level": 7})
    record.update(extra)
    record["importer"] = {"name": "ruv-import", "version": "0.1.0"}
    return pretty(record)


THINGS = pretty({"things": [
    {"slot": 0, "kind": "entity", "class": 5, "model": 1, "x": 10, "y": 20, "dis_id": 0, "swi_sz": 0,
     "swi_id": 0, "parent": 0, "child": 0, "par3": 65535},
    {"slot": 3, "kind": "marker", "class": 1, "model": 0, "x": 255, "y": 0, "dis_id": 2, "swi_sz": 1,
     "swi_id": 4, "parent": 1, "child": 2},
]})
GENPARAMS = pretty({"seed": 12345, "off": 1, "raise": -5, "gnarl": 2, "river": 3, "lriver": 4, "sourc": 5,
                    "snlin": 6, "snflt": 7, "bhlin": 8, "bhflt": 9, "rkste": 10, "footer": [1, 2, 3, 4, 5, 6]})
LEVEL = pretty({"level_id": 7, "gfx_type": 2, "map_type": "night", "players": [0, 1, 2, 3, -1, -1, -1, -1],
                "basic_height": 3, "unk07": -2, "number_of_players": 4})
WIZARDS = pretty({"wizards": [{"aggression": 5, "starting_spells": [0, 4], "blocked_spells": [9],
                               "allowed_spells": []}], "player_count": 2})
STAGES = pretty({"checkpoints": [{"index": 1, "stage": 2, "x": -3, "y": 4}],
                 "variables": [{"index": 0, "stage": 1, "x": 200, "y": 3, "data": 4000000000}]})


def full_members(**planes):
    """Every member; a plane given as None is left out, one given as bytes replaces the default."""
    members = [("meta.json", meta(source={"archive": "LEVELS/LEVELS.DAT", "entry": 6, "entry_sha256": "ab" * 32},
                                  overlay="overlay/vn2/levels/level-007.lev")),
               ("things.json", THINGS), ("genparams.json", GENPARAMS), ("level.json", LEVEL),
               ("wizards.json", WIZARDS), ("stages.json", STAGES)]
    for kind in ("height", "type", "shading", "angle", "ceiling"):
        data = planes.get(kind, plane(kind))
        if data is not None:
            members.append(("terrain/%s.bin" % kind, data))
    return members


def with_zipfile(path, members, compression=zipfile.ZIP_STORED, directories=()):
    with zipfile.ZipFile(path, "w", compression=compression) as z:
        for d in directories:
            z.writestr(zipfile.ZipInfo(d), b"")
        for name, data in members:
            z.writestr(name, data)


def with_zip_program(path, members, stored=False):
    zip_program = shutil.which("zip")
    if zip_program is None:
        sys.exit("the zip program is missing")
    with tempfile.TemporaryDirectory() as tree:
        for name, data in members:
            full = os.path.join(tree, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        args = [zip_program, "-q", "-X", "-r"] + (["-0"] if stored else []) + [os.path.abspath(path)]
        args += sorted(os.listdir(tree))
        subprocess.run(args, cwd=tree, check=True)


def patch_declared(path, member, size=None, stored=None):
    """Forges the sizes that the local and central headers of `member` declare."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(member)
    # Local header: stored size at +18, size at +22.
    if stored is not None:
        struct.pack_into("<I", data, info.header_offset + 18, stored)
    if size is not None:
        struct.pack_into("<I", data, info.header_offset + 22, size)
    # Central directory entries: stored size at +20, size at +24, name length at +28.
    pos = data.find(b"PK\x01\x02")
    while pos >= 0:
        name_len, = struct.unpack_from("<H", data, pos + 28)
        if bytes(data[pos + 46:pos + 46 + name_len]) == member.encode():
            if stored is not None:
                struct.pack_into("<I", data, pos + 20, stored)
            if size is not None:
                struct.pack_into("<I", data, pos + 24, size)
        pos = data.find(b"PK\x01\x02", pos + 4)
    with open(path, "wb") as f:
        f.write(data)


def flip_data_byte(path, member):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(member)
    name_len, extra_len = struct.unpack_from("<HH", data, info.header_offset + 26)
    data[info.header_offset + 30 + name_len + extra_len + 5] ^= 0x40
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name + ".obll")
    minimal = [("meta.json", meta()), ("things.json", THINGS)]

    # Accepted.
    with_zipfile(p("minimal"), minimal)
    with_zip_program(p("minimal_zip"), minimal)
    for version in (0, 1):
        with_zipfile(p("version%d" % version), [("meta.json", meta(version=version, epoch=4000000000)),
                                                 ("things.json", THINGS)])
    with_zipfile(p("no_epoch"), [("meta.json", meta(epoch=None)), ("things.json", pretty({"things": []}))])
    with_zipfile(p("full_stored"), full_members() + [("notes.txt", b"ignored")], directories=["terrain/"])
    with_zipfile(p("full_deflated"), full_members(), compression=zipfile.ZIP_DEFLATED)
    with_zip_program(p("full_zip"), full_members() + [("extra/readme.txt", b"ignored")])
    with_zip_program(p("full_zip_stored"), full_members(), stored=True)
    with_zipfile(p("no_terrain"), full_members(height=None, type=None, shading=None, angle=None, ceiling=None))
    with_zipfile(p("shading_short"), full_members(shading=plane("shading", PLANE - 1)))
    with_zip_program(p("angle_long_zip"), full_members(angle=plane("angle", PLANE + 1)))
    with_zipfile(p("ceiling_empty"), full_members(ceiling=b""), compression=zipfile.ZIP_DEFLATED)

    # Refused: format version, missing members, broken terrain pair.
    with_zipfile(p("version3"), [("meta.json", meta(version=3)), ("things.json", THINGS)])
    with_zipfile(p("version_max"), [("meta.json", meta(version=4294967295)), ("things.json", THINGS)])
    with_zipfile(p("no_meta"), [m for m in full_members() if m[0] != "meta.json"])
    with_zipfile(p("no_things"), [m for m in full_members() if m[0] != "things.json"])
    with_zipfile(p("height_only"), full_members(type=None))
    with_zip_program(p("type_only_zip"), full_members(height=None))
    with_zipfile(p("height_short"), full_members(height=plane("height", PLANE - 1)))
    with_zipfile(p("height_long"), full_members(height=plane("height", PLANE + 1)), compression=zipfile.ZIP_DEFLATED)
    with_zip_program(p("type_short_zip"), full_members(type=plane("type", PLANE - 1)))
    with_zip_program(p("type_long_zip"), full_members(type=plane("type", PLANE + 1)))

    # Refused: JSON members, optional ones included.
    with_zipfile(p("bad_wizards"), [("meta.json", meta()), ("things.json", THINGS), ("wizards.json", b'{"wizards": [')])
    with_zipfile(p("bad_level"), [("meta.json", meta()), ("things.json", THINGS),
                                  ("level.json", LEVEL.replace(b'"night"', b'"dusk"'))])
    with_zipfile(p("bad_genparams"), [("meta.json", meta()), ("things.json", THINGS),
                                      ("genparams.json", GENPARAMS.replace(b'"seed"', b'"sead"'))])
    with_zipfile(p("bad_stages"), [("meta.json", meta()), ("things.json", THINGS), ("stages.json", b"[]")])
    with_zipfile(p("bad_meta"), [("meta.json", b'{"format_version": 2, "game": "vn2", "level": 7}\n'),
                                 ("things.json", THINGS)])
    with_zipfile(p("bad_things"), [("meta.json", meta()), ("things.json", b'{"things": [{"slot": -1}]}')])

    # Refused: not an archive, damaged archives, declared sizes that cannot be.
    with open(p("not_zip"), "wb") as f:
        f.write(b"this is a level, honestly\n" * 40)
    open(p("empty"), "wb").close()
    with open(p("full_stored"), "rb") as f:
        whole = f.read()
    with open(p("truncated"), "wb") as f:
        f.write(whole[:len(whole) // 2])
    with_zipfile(p("crc_damaged"), full_members())
    flip_data_byte(p("crc_damaged"), "things.json")
    with_zipfile(p("bomb_declared"), full_members(), compression=zipfile.ZIP_DEFLATED)
    patch_declared(p("bomb_declared"), "things.json", size=0x7FFFFFFF)
    with_zipfile(p("stored_size_lie"), minimal)
    patch_declared(p("stored_size_lie"), "meta.json", size=3000000000)
    # A plane of another length is still read to its end: damage in it is a read failure.
    with_zipfile(p("shading_short_crc"), full_members(shading=plane("shading", PLANE - 1)))
    flip_data_byte(p("shading_short_crc"), "terrain/shading.bin")
    with_zipfile(p("height_short_crc"), full_members(height=plane("height", PLANE - 1)),
                 compression=zipfile.ZIP_DEFLATED)
    flip_data_byte(p("height_short_crc"), "terrain/height.bin")
    with_zipfile(p("plane_shrinks"), full_members(height=plane("height", PLANE - 1)),
                 compression=zipfile.ZIP_DEFLATED)
    patch_declared(p("plane_shrinks"), "terrain/height.bin", size=PLANE)
    with_zipfile(p("plane_grows"), full_members(type=plane("type", PLANE + 1)), compression=zipfile.ZIP_DEFLATED)
    patch_declared(p("plane_grows"), "terrain/type.bin", size=PLANE)
    with_zipfile(p("oversize_json"), [("meta.json", meta()),
                                      ("things.json", b'{"things": [' + b" " * (17 << 20) + b"]}\n")],
                 compression=zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
