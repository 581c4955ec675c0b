"""Save archives for the reader's tests, and a check of the archives our writer makes.

  save_archive_fixtures.py make DIR   writes the fixtures of save_archive_test.cpp into DIR
  save_archive_fixtures.py check FILE checks one written archive's container layout

Python's zipfile module makes the fixtures, independently of libzip; a few are damaged on
purpose (forged declared sizes, a flipped data byte).
"""
import json
import os
import struct
import subprocess
import sys
import zipfile

CAMPAIGN = bytes(range(142))
SNAPSHOT = b"OBLS" + bytes(range(256)) * 3


def header(**fields):
    record = {"save_version": 2, "game": "vn2", "label": "Fixture", "saved_unix": 5,
              "campaign_level": 3, "level": 9, "bake_epoch": 29}
    record.update(fields)
    for key in [k for k, v in record.items() if v is None]:
        del record[key]
    return (json.dumps(record, indent=2) + "\n").encode()


RESUME = {"bundle": "vn2-world", "entry_sha256": "ab", "snapshot_version": 30, "tick": 77, "mana_pct": 41}


def write(path, members, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as z:
        for name, data in members:
            z.writestr(name, data)


def patch_declared(path, member, size):
    """Forges the uncompressed size that the local and central headers of `member` declare."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(member)
    struct.pack_into("<I", data, info.header_offset + 22, size)
    pos = data.find(b"PK\x01\x02")
    while pos >= 0:
        name_len, = struct.unpack_from("<H", data, pos + 28)
        if bytes(data[pos + 46:pos + 46 + name_len]) == member.encode():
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


def make(out):
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name + ".obls")
    write(p("plain"), [("save.json", header()), ("campaign.bin", CAMPAIGN)])
    write(p("resume"), [("save.json", header(resume=RESUME)), ("campaign.bin", CAMPAIGN),
                        ("snapshot.bin", SNAPSHOT)], zipfile.ZIP_STORED)
    write(p("version3"), [("save.json", b'{"save_version": 3}'), ("campaign.bin", CAMPAIGN)])
    write(p("no_version"), [("save.json", b'{"label": "x", "campaign_level": 1}'), ("campaign.bin", CAMPAIGN)])
    write(p("no_campaign"), [("save.json", header())])
    write(p("no_header"), [("campaign.bin", CAMPAIGN)])
    write(p("resume_no_snapshot"), [("save.json", header(resume=RESUME)), ("campaign.bin", CAMPAIGN)])
    write(p("extra_reordered"), [("notes.txt", b"kept aside"), ("snapshot.bin", SNAPSHOT),
                                 ("campaign.bin", CAMPAIGN), ("save.json", header(resume=RESUME, later_key=[1, 2]))])
    write(p("bad_game"), [("save.json", header(game="vn3")), ("campaign.bin", CAMPAIGN)])
    # A campaign.bin that declares more than its cap of 64 KiB, stored so that the archive could hold it.
    write(p("campaign_over_cap"), [("save.json", header()), ("campaign.bin", bytes(70000))], zipfile.ZIP_STORED)
    # Declared sizes that the contents do not match.
    write(p("forged_campaign"), [("save.json", header()), ("campaign.bin", CAMPAIGN)], zipfile.ZIP_STORED)
    patch_declared(p("forged_campaign"), "campaign.bin", 60000)
    write(p("forged_header"), [("save.json", header()), ("campaign.bin", CAMPAIGN)])
    patch_declared(p("forged_header"), "save.json", 3 << 30)
    write(p("flipped_snapshot"), [("save.json", header(resume=RESUME)), ("campaign.bin", CAMPAIGN),
                                  ("snapshot.bin", SNAPSHOT)])
    flip_data_byte(p("flipped_snapshot"), "snapshot.bin")
    with open(p("not_zip"), "wb") as f:
        f.write(b"this is not a ZIP archive at all" * 4)
    open(p("empty"), "wb").close()


def check(path):
    """The writer's layout: members in order, Deflate, 1980-01-01 00:00:00, no attributes,
    no extra fields (local or central, so no ZIP64), and Info-ZIP's unzip finds it sound."""
    faults = []
    with open(path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(path) as z:
        names = [i.filename for i in z.infolist()]
        if names not in (["save.json", "campaign.bin"], ["save.json", "campaign.bin", "snapshot.bin"]):
            faults.append(f"member order {names}")
        for info in z.infolist():
            local_extra, = struct.unpack_from("<H", data, info.header_offset + 28)
            for what, got, want in [("method", info.compress_type, zipfile.ZIP_DEFLATED),
                                    ("date_time", info.date_time, (1980, 1, 1, 0, 0, 0)),
                                    ("external_attr", info.external_attr, 0), ("extra", info.extra, b""),
                                    ("local extra length", local_extra, 0)]:
                if got != want:
                    faults.append(f"{info.filename}: {what} {got!r}, want {want!r}")
        if z.testzip() is not None:
            faults.append("bad CRC")
    test = subprocess.run(["unzip", "-tq", path], capture_output=True, text=True)
    if test.returncode != 0:
        faults.append("unzip -tq: " + test.stdout + test.stderr)
    print("\n".join(faults) if faults else "ok")
    return 1 if faults else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
