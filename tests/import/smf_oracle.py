#!/usr/bin/env python3
"""Standard MIDI Files written by the importer, read back by mido and compared with the song
records they were written from; one file rendered by the fluidsynth player.

usage: smf_oracle.py TEST_BINARY
The test binary writes the files and songs.jsonl (ImportSmfOracle.DISABLED_WriteSongs). For each
file this script derives the expected messages from the record on its own: the channel selection
(XMI layer, HMP volume overrides), the leading tempo and volume events, absolute ticks and the
end-of-track time.
"""
import json
import os
import subprocess
import sys
import tempfile
import wave

import mido

SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"


def xmi_expected(song):
    mask = song["layer_mask"]
    out = []
    for kind, ch, d1, d2, bend, tempo, tick in song["events"]:
        if kind == 7:
            out.append((tick, ("set_tempo", tempo)))
            continue
        danger = (mask >> ch) & 1
        if (song["layer"] == "base" and danger) or (song["layer"] == "danger" and not danger):
            continue
        msg = {0: ("note_on", ch, d1, d2), 1: ("note_on", ch, d1, 0), 2: ("program_change", ch, d1),
               3: ("control_change", ch, d1, d2), 4: ("pitchwheel", ch, bend - 8192),
               5: ("aftertouch", ch, d1), 6: ("polytouch", ch, d1, d2)}[kind]
        out.append((tick, msg))
    return out


def hmp_expected(song):
    overrides = song["overrides"]
    out = [(0, ("set_tempo", 1000000))]
    for ch, (present, value) in enumerate(overrides):
        if present and value:
            out.append((0, ("control_change", ch, 7, value)))
    for kind, ch, data, tick, _track in song["events"]:
        present, value = overrides[ch]
        lo, hi = data & 0xFF, data >> 8
        if present and (value == 0 or (kind == 3 and lo == 7)):
            continue
        msg = {0: ("note_on", ch, lo, hi), 1: ("note_on", ch, lo, 0), 2: ("program_change", ch, lo),
               3: ("control_change", ch, lo, hi), 4: ("pitchwheel", ch, ((data >> 7) << 7 | (data & 0x7F)) - 8192)}[kind]
        out.append((tick, msg))
    return out


def as_tuple(msg):
    if msg.type == "set_tempo":
        return ("set_tempo", msg.tempo)
    if msg.type in ("note_on", "note_off"):
        return ("note_on", msg.channel, msg.note, msg.velocity if msg.type == "note_on" else 0)
    if msg.type == "program_change":
        return ("program_change", msg.channel, msg.program)
    if msg.type == "control_change":
        return ("control_change", msg.channel, msg.control, msg.value)
    if msg.type == "pitchwheel":
        return ("pitchwheel", msg.channel, msg.pitch)
    if msg.type == "aftertouch":
        return ("aftertouch", msg.channel, msg.value)
    if msg.type == "polytouch":
        return ("polytouch", msg.channel, msg.note, msg.value)
    return (msg.type,)


def check(directory, song):
    path = os.path.join(directory, song["file"])
    mid = mido.MidiFile(path)
    faults = []
    if mid.type != 0 or len(mid.tracks) != 1 or mid.ticks_per_beat != song["division"]:
        faults.append(f"type {mid.type}, {len(mid.tracks)} tracks, division {mid.ticks_per_beat}")
    expected = xmi_expected(song) if song["kind"] == "xmi" else hmp_expected(song)
    got = []
    tick = 0
    end = None
    for msg in mid.tracks[0]:
        tick += msg.time
        if msg.type == "end_of_track":
            end = tick
        elif end is not None:
            faults.append("a message after the end of the track")
        else:
            got.append((tick, as_tuple(msg)))
    if got != expected:
        first = next((i for i, (g, w) in enumerate(zip(got, expected)) if g != w), min(len(got), len(expected)))
        faults.append(f"{len(got)} messages, expected {len(expected)}; first difference at #{first}: "
                      f"{got[first:first + 1]} vs {expected[first:first + 1]}")
    last = expected[-1][0] if expected else 0
    if end != max(song["end_tick"], last):
        faults.append(f"end of track at {end}, expected {max(song['end_tick'], last)}")
    return [f"{song['file']}: {f}" for f in faults]


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, RUV_TEST_SMF_DIR=tmp)
        subprocess.run([binary, "--gtest_filter=ImportSmfOracle.DISABLED_WriteSongs", "--gtest_also_run_disabled_tests"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        songs = [json.loads(line) for line in open(os.path.join(tmp, "songs.jsonl"))]
        faults = []
        messages = 0
        for song in songs:
            faults += check(tmp, song)
            messages += len(song["events"])
        wav_path = os.path.join(tmp, "demo.wav")
        subprocess.run(["fluidsynth", "-ni", "-F", wav_path, "-r", "22050", SOUNDFONT, os.path.join(tmp, "demo.mid")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(wav_path) as w:
            frames = w.readframes(w.getnframes())
        peak = max((abs(int.from_bytes(frames[i:i + 2], "little", signed=True)) for i in range(0, len(frames), 2)),
                   default=0)
        if len(frames) < 22050 // 2 * 4 or peak < 100:
            faults.append(f"fluidsynth rendered {len(frames)} bytes with peak {peak}")
    for fault in faults[:20]:
        print(fault)
    if faults:
        print(f"{len(faults)} faults")
        sys.exit(1)
    print(f"{len(songs)} files agree with their songs ({messages} song events); fluidsynth rendered demo.mid, peak {peak}")


if __name__ == "__main__":
    main()
