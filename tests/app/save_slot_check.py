#!/usr/bin/python3
"""Reads a save slot archive with zipfile, apart from the engine, and prints what the in-game save
must have written: the member names, save.json's resume snapshot version and tick, and the first
four bytes of snapshot.bin."""
import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    names = sorted(archive.namelist())
    header = json.loads(archive.read("save.json"))
    resume = header.get("resume") or {}
    snapshot = archive.read("snapshot.bin")[:4].decode("latin-1") if "snapshot.bin" in names else ""
    print(" ".join(names))
    print(resume.get("snapshot_version"), resume.get("tick"), resume.get("bundle"))
    print(snapshot)
