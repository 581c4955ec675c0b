#!/usr/bin/env python3
"""Sound-bank fixtures made with sox, and an independent check of a baked sounds.bin/sounds.json.

usage: sound_fixture.py make DIR
         writes NAME.wav (RIFF WAVE as sox writes it) and NAME.raw (the same signal as bare
         sample bytes) for every signal below
       sound_fixture.py check DIR < expected.json
         expected.json: a list of banks, each a list of [id, name, raw file or null for an empty
         sample]; reads DIR/sounds.json and DIR/sounds.bin and checks every entry's bytes and
         that the blob holds each distinct sample once, in the order first met
"""
import json
import os
import subprocess
import sys

# name: (rate, channels, bits, samples, tone in Hz)
SIGNALS = {
    "tone_a": (22050, 1, 8, 221, 1000),  # odd length: the data chunk has a pad byte
    "tone_b": (22050, 1, 8, 300, 440),
    "tone_c": (22050, 1, 8, 100, 2500),
    "stereo": (22050, 2, 8, 64, 440),
    "wide": (22050, 1, 16, 64, 440),
    "fast": (44100, 1, 8, 64, 440),
}


def make(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, (rate, channels, bits, samples, tone) in SIGNALS.items():
        encoding = "unsigned-integer" if bits == 8 else "signed-integer"
        for kind in ("wav", "raw"):
            path = os.path.join(out_dir, f"{name}.{kind}")
            subprocess.run(["sox", "-D", "-r", str(rate), "-n", "-c", str(channels), "-b", str(bits), "-e", encoding,
                            "-t", kind, path, "synth", f"{samples}s", "sine", str(tone), "vol", "0.5"], check=True)


def check(out_dir):
    expected = json.load(sys.stdin)
    index = json.load(open(os.path.join(out_dir, "sounds.json"), encoding="utf-8"))
    blob = open(os.path.join(out_dir, "sounds.bin"), "rb").read()
    faults = []
    if index["sample_rate"] != 22050 or index["encoding"] != "pcm8":
        faults.append(f"header {index['sample_rate']} {index['encoding']}")
    if len(index["banks"]) != len(expected):
        faults.append(f"{len(index['banks'])} banks, expected {len(expected)}")
    want_blob = b""
    first_at = {}
    entries = 0
    for bank, want_entries in zip(index["banks"], expected):
        got_entries = bank["entries"]
        if len(got_entries) != len(want_entries):
            faults.append(f"bank {bank['bank']}: {len(got_entries)} entries, expected {len(want_entries)}")
            continue
        for got, (want_id, want_name, raw) in zip(got_entries, want_entries):
            entries += 1
            data = open(os.path.join(out_dir, raw), "rb").read() if raw else b""
            if data not in first_at:
                first_at[data] = len(want_blob)
                want_blob += data
            if (got["id"], got["name"]) != (want_id, want_name):
                faults.append(f"entry {got['id']} {got['name']}: expected {want_id} {want_name}")
            if got["offset"] != first_at[data] or got["len"] != len(data):
                faults.append(f"entry {want_name}: at {got['offset']}+{got['len']}, expected "
                              f"{first_at[data]}+{len(data)}")
            if blob[got["offset"]:got["offset"] + got["len"]] != data:
                faults.append(f"entry {want_name}: bytes differ from {raw}")
    if blob != want_blob:
        faults.append(f"sounds.bin is {len(blob)} bytes, expected the {len(first_at)} distinct samples "
                      f"({len(want_blob)} bytes)")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"ok {entries} entries, {len(first_at)} distinct samples, {len(blob)} bytes")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        check(sys.argv[2])
