#!/usr/bin/env python3
"""Checks a baked audio bundle with the standard tools: sha256sum for every member the bake
reported, metaflac for the stream parameters of every FLAC member, flac -d for the samples.

usage: audio_bundle_check.py ROOT < wanted.json
  ROOT: the baked tree (the reported paths are relative to it)
  wanted.json: {
    "entries": [[path, sha256], ...]       what the bake returned, in order
    "flac": {path: [channels, samples]}     every FLAC member (samples: per channel; null: any)
    "fm": {path: [end_tick, tick_rate]}     FM renders: samples = floor((end + rate + 1) * 44100 / rate)
    "peak": [[base, danger or null], ...]   GM renders: the loudest point of base (+ danger) is 30000 (+-2)
    "equal": [[a, b], ...]                  members with the same number of samples
    "zero_prefix": {path: n}                the first n samples (both channels counted) are 0, sound within 256 more
    "same_as": {path: [raw file, first sample, end sample]}  samples equal to a slice of 16-bit raw audio
  }
Prints "ok ..." and exits 0, or prints every fault and exits 1.
"""
import json
import os
import subprocess
import sys

import numpy as np


def tool(*args):
    return subprocess.run(list(args), check=True, capture_output=True).stdout


def samples(path):
    raw = tool("flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed", path)
    return np.frombuffer(raw, dtype="<i2").astype(np.int64)


def main():
    root = sys.argv[1]
    wanted = json.load(sys.stdin)
    faults = []
    for rel, digest in wanted["entries"]:
        got = tool("sha256sum", os.path.join(root, rel)).decode().split()[0]
        if got != digest:
            faults.append(f"{rel}: sha256sum {got}, reported {digest}")
    flac_members = [rel for rel, _ in wanted["entries"] if rel.endswith(".flac")]
    if sorted(flac_members) != sorted(wanted["flac"]):
        faults.append(f"FLAC members {sorted(flac_members)}, expected {sorted(wanted['flac'])}")
    lengths = {}
    for rel, (channels, count) in wanted["flac"].items():
        path = os.path.join(root, rel)
        if not os.path.exists(path):
            continue
        fields = tool("metaflac", "--show-channels", "--show-sample-rate", "--show-bps", "--show-total-samples",
                      path).decode().split()
        got_channels, rate, bits, total = (int(v) for v in fields)
        lengths[rel] = total
        if (got_channels, rate, bits) != (channels, 44100, 16):
            faults.append(f"{rel}: {got_channels} channels {rate} Hz {bits} bits")
        want = count
        if rel in wanted.get("fm", {}):
            end, tick_rate = wanted["fm"][rel]
            want = (end + tick_rate + 1) * 44100 // tick_rate
        if want is not None and total != want:
            faults.append(f"{rel}: {total} samples, expected {want}")
        if len(samples(path)) != total * channels:
            faults.append(f"{rel}: decoded length differs from STREAMINFO")
    for a, b in wanted.get("equal", []):
        if lengths.get(a) != lengths.get(b):
            faults.append(f"{a} holds {lengths.get(a)} samples, {b} {lengths.get(b)}")
    peaks = []
    for base, danger in wanted.get("peak", []):
        mix = samples(os.path.join(root, base))
        if danger:
            other = samples(os.path.join(root, danger))
            if len(other) != len(mix):
                faults.append(f"{base} and {danger} differ in length")
                continue
            mix = mix + other
        peak = int(np.max(np.abs(mix))) if len(mix) else 0
        peaks.append(peak)
        if abs(peak - 30000) > 2:
            faults.append(f"{base}: peak {peak}, expected 30000")
    for rel, n in wanted.get("zero_prefix", {}).items():
        s = samples(os.path.join(root, rel))
        nonzero = np.flatnonzero(s)
        first = int(nonzero[0]) if len(nonzero) else None
        if first is None or first < n or first >= n + 256:
            faults.append(f"{rel}: first sound at sample {first}, expected within the fade after {n}")
    for rel, (raw, first, end) in wanted.get("same_as", {}).items():
        want = np.fromfile(raw, dtype="<i2").astype(np.int64)[first:end]
        if not np.array_equal(samples(os.path.join(root, rel)), want):
            faults.append(f"{rel}: samples differ from {raw}[{first}:{end}]")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"ok {len(wanted['entries'])} members, {len(lengths)} FLAC files, peaks {peaks}")


if __name__ == "__main__":
    main()
