#!/usr/bin/env python3
"""The seat mask of level packages read with Python's own zipfile and json: bit s is set when
things.json holds an entity of class 3 and model 4 + s; 255 when the file is no readable package.

usage: host_level_seats.py <package>...   (one decimal mask per line)
"""
import json
import sys
import zipfile


def mask_of(path):
    try:
        with zipfile.ZipFile(path) as z:
            things = json.loads(z.read("things.json"))["things"]
    except (OSError, KeyError, ValueError, zipfile.BadZipFile):
        return 255
    mask = 0
    for t in things:
        if t.get("kind") in (0, "entity") and t.get("class") == 3 and 4 <= t.get("model", -1) < 12:
            mask |= 1 << (t["model"] - 4)
    return mask


for p in sys.argv[1:]:
    print(mask_of(p))
