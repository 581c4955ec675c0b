#!/usr/bin/python3
"""Independent check of the level-package writer: the sample packages open in python3's zipfile
and pass unzip -t; members come in the documented order with nothing else, each stored, stamped
1980-01-01 00:00:00, a regular file with mode 0644, without extra fields, data descriptors,
ZIP64 records or padding; every JSON member is byte-identical to
json.dumps(obj, indent=2, ensure_ascii=False) + "\\n" with its keys in the documented order;
planes are 65536 bytes; two writes of one package are byte-identical."""
import json
import struct
import subprocess
import sys
import tempfile
import zipfile

KEYS = {
    "meta.json": ["format_version", "bake_epoch", "game", "level", "source", "overlay", "importer"],
    "things.json": ["things"],
    "genparams.json": ["pre_header", "seed", "off", "raise", "gnarl", "river", "lriver", "sourc",
                       "snlin", "snflt", "bhlin", "bhflt", "rkste", "footer"],
    "level.json": ["level_id", "gfx_type", "map_type", "players", "basic_height", "unk07",
                   "number_of_players"],
    "wizards.json": ["wizards", "player_count", "tail_38800"],
    "stages.json": ["checkpoints", "variables"],
}
NESTED = {
    "source": ["archive", "entry", "entry_sha256"],
    "importer": ["name", "version"],
    "things": ["slot", "kind", "class", "model", "x", "y", "dis_id", "swi_sz", "swi_id", "parent",
               "child", "par3"],
    "wizards": ["aggression", "reflexes", "perception", "life", "starting_spells",
                "starting_spell_levels", "blocked_spells", "accuracy", "tempo", "castle_level",
                "allowed_spells"],
    "checkpoints": ["index", "stage", "x", "y"],
    "variables": ["index", "stage", "x", "y", "data"],
}
PLANES = ["terrain/height.bin", "terrain/type.bin", "terrain/shading.bin", "terrain/angle.bin",
          "terrain/ceiling.bin"]
EXPECTED_MEMBERS = {
    "vn1.obll": ["meta.json", "things.json", "genparams.json", "wizards.json"] + PLANES[:4],
    "vn2.obll": list(KEYS) + PLANES,
    "bare.obll": ["meta.json", "things.json"],
}


def check_order(where, obj, order):
    keys = list(obj)
    assert keys == [k for k in order if k in obj], (where, keys)
    assert set(keys) <= set(order), (where, keys)


def check_json(path, name, data):
    obj = json.loads(data.decode("utf-8"))
    canonical = (json.dumps(obj, indent=2, ensure_ascii=False) + "\n").encode("utf-8")
    assert data == canonical, (path, name, data[:200], canonical[:200])
    check_order((path, name), obj, KEYS[name])
    for key, order in NESTED.items():
        value = obj.get(key)
        for item in value if isinstance(value, list) else [value] if isinstance(value, dict) else []:
            check_order((path, name, key), item, order)
    return obj


def check_archive(path, raw):
    with zipfile.ZipFile(path) as zf:
        assert zf.testzip() is None, path
        assert zf.comment == b"", path
        infos = zf.infolist()
        names = [i.filename for i in infos]
        assert names == EXPECTED_MEMBERS[path.split("/")[-1]], (path, names)
        members = {}
        for i in infos:
            assert i.compress_type == zipfile.ZIP_STORED, (path, i.filename)
            assert i.date_time == (1980, 1, 1, 0, 0, 0), (path, i.filename, i.date_time)
            assert i.external_attr >> 16 == 0o100644, (path, i.filename, oct(i.external_attr))
            assert i.create_system == 3, (path, i.filename)  # Unix
            assert i.flag_bits & 0x9 == 0, (path, i.filename)  # no encryption, no data descriptor
            assert i.extra == b"" and i.comment == b"", (path, i.filename)
            assert not i.is_dir(), (path, i.filename)
            # The local header: stored, DOS time 0 and date 0x0021, no extra field, and the data
            # right behind the name.
            sig, _, flags, method, dos_time, dos_date, _, csize, usize, nlen, xlen = struct.unpack(
                "<IHHHHHIIIHH", raw[i.header_offset:i.header_offset + 30])
            assert (sig, flags & 0x9, method, dos_time, dos_date, xlen) == (0x04034B50, 0, 0, 0, 0x21, 0), (
                path, i.filename)
            assert csize == usize == i.file_size, (path, i.filename)
            start = i.header_offset + 30 + nlen
            members[i.filename] = data = zf.read(i)
            assert raw[start:start + len(data)] == data, (path, i.filename, "data not behind the name")
        # End record at the very end (empty comment), no ZIP64 locator before it.
        assert raw[-22:-18] == b"PK\x05\x06", path
        assert raw[-42:-38] != b"PK\x06\x07", path
    objects = {}
    for name, data in members.items():
        if name.endswith(".json"):
            objects[name] = check_json(path, name, data)
        else:
            assert len(data) == 65536, (path, name, len(data))
    return objects


def check_unzip(path):
    listing = subprocess.run(["unzip", "-Z", "-v", path], check=True, capture_output=True, text=True).stdout
    entries = listing.count("Central directory entry #")
    assert entries == len(EXPECTED_MEMBERS[path.split("/")[-1]]), (path, entries)
    for line in ["compression method:                             none (stored)",
                 "file last modified on (DOS date/time):          1980 Jan 1 00:00:00",
                 "Unix file attributes (100644 octal):            -rw-r--r--",
                 "extended local header:                          no"]:
        assert listing.count(line) == entries, (path, line)
    assert "There is no zipfile comment." in listing, path
    tested = subprocess.run(["unzip", "-tq", path], capture_output=True, text=True)
    assert tested.returncode == 0 and "No errors detected" in tested.stdout, (path, tested.stdout)


def main():
    dump = sys.argv[1]
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([dump, out], check=True)
        raw = {n: open(f"{out}/{n}", "rb").read() for n in ["vn1.obll", "vn1-again.obll", "vn2.obll", "bare.obll"]}
        assert raw["vn1.obll"] == raw["vn1-again.obll"], "two writes differ"
        objects = {n: check_archive(f"{out}/{n}", raw[n]) for n in EXPECTED_MEMBERS}
        for n in EXPECTED_MEMBERS:
            check_unzip(f"{out}/{n}")

    vn1, vn2, bare = objects["vn1.obll"], objects["vn2.obll"], objects["bare.obll"]
    assert bare["things.json"] == {"things": []}
    assert "source" not in bare["meta.json"] and "overlay" not in bare["meta.json"]
    assert vn1["genparams.json"]["raise"] == -5
    assert vn1["genparams.json"]["footer"] == [0, 1, 2, 65535, 4, 5]
    w1, w2 = vn1["wizards.json"]["wizards"]
    assert w1["reflexes"] == -1 and w1["allowed_spells"] == []
    assert "starting_spell_levels" not in w1 and "blocked_spells" not in w1
    assert w2["starting_spells"] == [] and w2["allowed_spells"] == [0, 255]
    assert all("par3" not in t for t in vn1["things.json"]["things"])
    assert vn2["things.json"]["things"][1]["par3"] == 65535
    assert vn2["level.json"]["players"] == [0, 1, 2, 127, -128, -56, -2, -1]
    assert vn2["genparams.json"]["raise"] == -2147483648
    assert vn2["meta.json"]["overlay"].endswith("caf\u00e9 \u20ac \U0001F409")
    assert vn2["stages.json"]["variables"][0]["data"] == 4294967295
    print("level packages ok")


if __name__ == "__main__":
    main()
