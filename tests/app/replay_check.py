"""The headless replay check as a user runs it: the built game program over a baked tree written at
test time grades port takes hash by hash (among them one on the level whose rival starts with a
castle site still to finish) and synthetic first-game captures pose by pose, exits 0
(clean), 1 (a divergence, a take it cannot open) or 2 (a check that cannot run, or that ended early
or graded nothing, after its summary), checks a take cut short up to its last whole row, re-records
what it replays and writes the sprite census.

usage: replay_check.py <vivivide> <play tree fixture> <capture generator>
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

from program_checks import check, errors, finish, replay_summary, take_rows, write_take_rows

program = os.path.abspath(sys.argv[1])
fixture = os.path.abspath(sys.argv[2])
generator = os.path.abspath(sys.argv[3])
top = tempfile.mkdtemp(prefix="replay-check-")


def run(*args, env_extra=None):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("RUV_SPRITE_CENSUS", None)
    env.update(env_extra or {})
    return subprocess.run([program, "--replay-check", *args], cwd=top, env=env, capture_output=True, text=True,
                          timeout=300)


summary = replay_summary


def read_rows(name):
    return take_rows(os.path.join(top, name))


def write_rows(name, rows):
    write_take_rows(os.path.join(top, name), rows)
    return name


def generate(name, frames, *pose_args):
    out = subprocess.run([sys.executable, generator, "take", os.path.join(top, name), frames, *pose_args],
                         capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise SystemExit("generator failed: " + out.stderr)
    ticks, segments, graded, skipped, paused = (int(v) for v in out.stdout.split()[1:])
    return ticks, segments, graded, skipped, paused


def counters_text(ticks, segments, graded, skipped, paused):
    paused_text = ", %d paused" % paused if paused else ""
    return "%d tick(s) in %d segment(s), %d graded (%d capture-skipped%s), " % (ticks, segments, graded, skipped,
                                                                                paused_text)


try:
    if subprocess.run([fixture, top], timeout=300).returncode != 0:
        raise SystemExit("the play tree fixture failed")

    # The snapshot version this build pins, from its own refusal.
    write_rows("probe.jsonl", [{"format": 1, "game": "vn1", "level": 0, "source": "port", "tick_hz": 24,
                                "channels": {"input": "exact", "obs": False, "state": False, "hash": True}, "sim": {}}])
    probe = run("probe.jsonl")
    version = int(re.search(r"this build reads (\d+)", probe.stderr).group(1))

    # A port take without hashes grades nothing (exit 2 after the summary); re-recorded, it is a clean take.
    head = {"format": 1, "game": "vn1", "level": 0, "source": "port", "tick_hz": 24,
            "channels": {"input": "exact", "obs": False, "state": False, "hash": True},
            "sim": {"snapshot_version": version}}
    flown = [head] + [{"t": t, "input": {"stick_x": 40, "thrust": 1.0} if t % 3 else {}} for t in range(40)]
    write_rows("unhashed.jsonl", flown)
    result = run("unhashed.jsonl", "--record", "port.jsonl")
    err = errors(result)
    check("nothing graded exits 2 after the summary",
          result.returncode == 2 and summary(result) == "40 tick(s) in 1 segment(s), 0 graded (0 capture-skipped), "
          "0 clean; bit-exact throughout" and err.endswith("error: nothing was graded: the take has no graded tick\n"),
          result)
    check("re-recorded notice", "record: port.jsonl — 40 tick(s), input-only port take\n" in result.stdout, result)

    result = run("port.jsonl")
    check("clean port take", result.returncode == 0 and summary(result) ==
          "40 tick(s) in 1 segment(s), 40 graded (0 capture-skipped), 40 clean; bit-exact throughout"
          and errors(result) == "", result)

    # The first game's level whose rival begins at castle level 1 (its castle a site still to finish):
    # the re-recorded take names the castle in its register and checks clean from its start snapshot.
    write_rows("castle-unhashed.jsonl", [dict(head, level=1)] + flown[1:])
    result = run("castle-unhashed.jsonl", "--record", "castle.jsonl")
    check("castle rival take re-recorded", "record: castle.jsonl — 40 tick(s), input-only port take\n"
          in result.stdout, result)
    rows = read_rows("castle.jsonl")
    check("the castle in the take's register", rows[0]["sim"].get("import_pin", {}).get("castle_reg", [0, 0])[1] != 0)
    result = run("castle.jsonl")
    check("castle rival take checks clean", result.returncode == 0 and summary(result) ==
          "40 tick(s) in 1 segment(s), 40 graded (0 capture-skipped), 40 clean; bit-exact throughout"
          and errors(result) == "", result)

    rows = read_rows("port.jsonl")
    rows[13]["hash"] = "%016x" % (int(rows[13]["hash"], 16) ^ 1)
    write_rows("edited.jsonl", rows)
    result = run("edited.jsonl")
    check("edited hash", result.returncode == 1 and re.search(r"^replay: hash desync at t=12 — recorded [0-9a-f]{16}, "
                                                              r"live [0-9a-f]{16}$", result.stdout, re.M)
          and (summary(result) or "").endswith("; DIVERGED since t=12 (hash)"), result)

    rows = read_rows("port.jsonl")
    rows[0]["sim"]["start_obls_b64"] = "T0JMUw=="  # "OBLS" and nothing more
    write_rows("snapshot.jsonl", rows)
    result = run("snapshot.jsonl")
    check("damaged snapshot", result.returncode == 2 and errors(result).startswith("error: snapshot: ")
          and errors(result).count("\n") == 1 and summary(result) is None, result)

    result = run("port.jsonl", "--no-terrain-features")
    check("no world", result.returncode == 2 and errors(result).endswith("error: level built no world\n"), result)

    with open(os.path.join(top, "notes.txt"), "w") as f:
        f.write("not a recording\n")
    rows = read_rows("port.jsonl")
    rows[0]["channels"]["input"] = "recovered"
    write_rows("recovered.jsonl", rows)
    for name in ("notes.txt", "recovered.jsonl"):
        result = run(name)
        check("refused " + name, result.returncode == 1 and errors(result).startswith("error: %s: " % name)
              and errors(result).count("\n") == 1, result)

    result = run("port.jsonl", env_extra={"RUV_SPRITE_CENSUS": ""})
    check("empty census path", result.returncode == 2 and summary(result) is not None
          and errors(result).startswith("error: : "), result)

    rows = read_rows("port.jsonl")
    rows[21]["input"] = {"stick_x": "hard"}
    write_rows("badrow.jsonl", rows)
    result = run("badrow.jsonl")
    check("ended by a bad row", result.returncode == 2 and "replay: t=20: bad input record: " in result.stderr
          and (summary(result) or "").startswith("20 tick(s) in 1 segment(s), 21 graded")
          and errors(result).endswith("error: the replay ended early (see above): the rest of the take was not "
                                      "checked\n"), result)

    # A take cut inside a row, as a killed recording leaves it: the whole rows before the cut are
    # checked, clean, and a note says the take was not finished.
    with open(os.path.join(top, "port.jsonl"), "rb") as f:
        text = f.read()
    cut = [i for i, c in enumerate(text) if c == ord("\n")][30] + 20
    with open(os.path.join(top, "cut.jsonl"), "wb") as f:
        f.write(text[:cut])
    result = run("cut.jsonl")
    check("a take cut short", result.returncode == 0 and summary(result) ==
          "30 tick(s) in 1 segment(s), 30 graded (0 capture-skipped), 30 clean; bit-exact throughout"
          and errors(result) == "note: the take was not finished (its recording was cut short): it ends at its last "
          "whole row\n", result)

    before = os.path.getsize(os.path.join(top, "port.jsonl"))
    result = run("port.jsonl", "--record", "port.jsonl")
    check("record over the checked take", result.returncode == 2 and errors(result).endswith(
        "error: record: port.jsonl is the take being replayed\n")
          and os.path.getsize(os.path.join(top, "port.jsonl")) == before, result)

    # The census of the clean take: one row per (sprite, class, model, flag), counted over every tick.
    result = run("port.jsonl", env_extra={"RUV_SPRITE_CENSUS": "census.tsv"})
    with open(os.path.join(top, "census.tsv"), newline="") as f:
        census = list(csv.reader(f, delimiter="\t"))
    keys = [tuple(int(v) for v in row[1:5]) for row in census]
    check("census", result.returncode == 0 and census and all(len(row) == 6 and row[0] == "vn1" for row in census)
          and keys == sorted(keys) and len(set(keys)) == len(keys) and all(int(row[5]) > 0 for row in census)
          and all(row[4] in ("0", "1") for row in census), result)

    # Captures of the original game: the counters of gaps, paused and skipped frames.
    window = {"RUV_POSE_WINDOW": "0-100000"}
    expected = generate("counters.jsonl", "ATPPTSTGNAT")
    first = run("counters.jsonl", env_extra=window)
    check("capture counters", (summary(first) or "").startswith(counters_text(*expected))
          and first.returncode in (0, 1), first)
    with open(os.path.join(top, "counters.log"), "w") as f:
        f.write(first.stdout)
    generate("counters2.jsonl", "ATPPTSTGNAT", os.path.join(top, "counters.log"))
    result = run("counters2.jsonl")
    check("capture counters, second pass clean", result.returncode == 0 and summary(result) ==
          counters_text(*expected) + "%d clean; bit-exact throughout" % expected[2], result)

    # A clean first-game take in two passes, then with one planted pose difference.
    expected = generate("clean.jsonl", "ATTTMTTT")
    first = run("clean.jsonl", env_extra=window)
    with open(os.path.join(top, "clean.log"), "w") as f:
        f.write(first.stdout)
    poses = [line for line in first.stdout.splitlines() if line.startswith("POSE t=")]
    check("POSE lines of every graded tick", len(poses) == expected[2], first)
    strafe = [int(re.search(r" strafe=(-?\d+)(\|(-?\d+))?", line).group(3) or
                  re.search(r" strafe=(-?\d+)", line).group(1)) for line in poses]
    check("strafe stays 0 under move byte 48", strafe == [0] * len(poses), first)
    generate("clean2.jsonl", "ATTTMTTT", os.path.join(top, "clean.log"))
    result = run("clean2.jsonl")
    check("two-pass clean take", result.returncode == 0 and summary(result) ==
          counters_text(*expected) + "%d clean; bit-exact throughout" % expected[2], result)
    generate("planted.jsonl", "ATTTMTTT", os.path.join(top, "clean.log"), "13:pitch_f")
    result = run("planted.jsonl")
    check("planted pose difference", result.returncode == 1 and re.search(
        r"^replay: first pose divergence t=13 — pose\.pitch_f: retail (-?\d+) port (-?\d+)$", result.stdout, re.M)
          and (summary(result) or "").endswith("(+4 clean after); DIVERGED since t=13 (pose.pitch_f)"), result)

    # Re-recording a capture with a gap stops at the gap; the new take replays clean.
    result = run("clean2.jsonl", "--record", "again.jsonl")
    check("re-recorded capture", result.returncode == 0 and "record: again.jsonl — 7 tick(s), input-only port take\n"
          in result.stdout, result)
    expected = generate("gap.jsonl", "ATTTGTT")
    result = run("gap.jsonl", "--record", "cut.jsonl")
    check("re-recording stops at the gap", result.returncode in (0, 1)
          and (summary(result) or "").startswith("3 tick(s) in 2 segment(s), 3 graded")
          and "record: cut.jsonl — 3 tick(s), input-only port take\n" in result.stdout
          and "record: STOPPED at t=3 — the take re-anchors there (capture gap)" in result.stdout, result)
    result = run("cut.jsonl")
    check("the cut take checks clean", result.returncode == 0 and summary(result) ==
          "3 tick(s) in 1 segment(s), 3 graded (0 capture-skipped), 3 clean; bit-exact throughout", result)
finally:
    shutil.rmtree(top, ignore_errors=True)

finish()
