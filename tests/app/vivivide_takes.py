"""The game program's start-up with takes, as a user meets it without a display: --replay prints the
take it plays and reaches the window; takes it cannot replay are refused with exit 1 and the file
named once; --record switches the retail-bug patches to their retail arms; --replay-check grades the
take headless. Over a baked tree written at test time.

usage: vivivide_takes.py <vivivide> <play tree fixture>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from program_checks import check, errors, finish, windowless

program = os.path.abspath(sys.argv[1])
fixture = os.path.abspath(sys.argv[2])
top = tempfile.mkdtemp(prefix="vivivide-takes-")


def run(*args):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)  # the runs that reach the window end there
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.run([program, *args], cwd=top, env=env, capture_output=True, text=True, timeout=300)


def header(game="vn1", level=0, source="port", channel="exact", sim=None):
    h = {"format": 1, "game": game, "source": source, "tick_hz": 24,
         "channels": {"input": channel, "obs": False, "state": False, "hash": True}}
    if level is not None:
        h["level"] = level
    if sim is not None:
        h["sim"] = sim
    return h


def write_take(name, head, rows=()):
    with open(os.path.join(top, name), "w") as f:
        f.write(json.dumps(head) + "\n")
        for row in rows:
            f.write(json.dumps(row) + "\n")
    return name


try:
    if subprocess.run([fixture, top], timeout=300).returncode != 0:
        raise SystemExit("the play tree fixture failed")

    # The snapshot version this build pins, from its own refusal.
    probe = run("--replay", write_take("probe.jsonl", header(sim={})))
    found = re.search(r"this build reads (\d+)\n", probe.stderr)
    check("snapshot version probe", found is not None and probe.returncode == 1, probe)
    version = int(found.group(1)) if found else 0
    check("snapshot version probe text",
          errors(probe) == "error: probe.jsonl: port recording pins snapshot version None, this build reads %d\n"
          % version, probe)

    good = write_take("t.jsonl", header(sim={"snapshot_version": version, "thrust_model": "enhanced",
                                             "patches": "retail"}), [{"t": 0, "hash": "0" * 16}])
    result = run("--replay", good, "--invincible")
    check("replay reaches the window", windowless(result), result)
    check("replay line", "replay: t.jsonl — game vn1, level 0, source port (exact input channel)\n" in result.stdout,
          result)
    check("the take's models", "controls: enhanced — " in result.stdout, result)

    refusals = [
        ("missing.jsonl", None, "error: missing.jsonl: "),
        ("garbage.jsonl", "not a take\n", "error: garbage.jsonl: header parse: "),
        ("recovered.jsonl", header(channel="recovered", sim={"snapshot_version": version}),
         'error: recovered.jsonl: port recording has input channel recovered, need "exact"\n'),
        ("v29.jsonl", header(sim={"snapshot_version": 29}),
         "error: v29.jsonl: port recording pins snapshot version Some(29), this build reads %d\n" % version),
        ("source.jsonl", header(source="dos"), "error: source.jsonl: unknown recording source dos\n"),
        ("nolevel.jsonl", header(level=None), "error: nolevel.jsonl: recording has no level number\n"),
        ("thrust.jsonl", header(sim={"snapshot_version": version, "thrust_model": "fast"}),
         "error: thrust.jsonl: unknown thrust_model fast\n"),
        ("policy.jsonl", header(sim={"snapshot_version": version, "patches": "modern"}),
         "error: policy.jsonl: unknown patches policy modern\n"),
        ("pool.jsonl", header(sim={"snapshot_version": version, "entity_pool_size": 70000}),
         "error: pool.jsonl: entity_pool_size 70000 is outside 2..=60000\n"),
    ]
    for name, content, text in refusals:
        if isinstance(content, dict):
            write_take(name, content)
        elif content is not None:
            with open(os.path.join(top, name), "w") as f:
                f.write(content)
        result = run("--replay", name)
        err = errors(result)
        check("refused " + name, result.returncode == 1 and err.startswith(text) and err.count(name) == 1
              and err.count("\n") == 1, result)

    result = run("--record", "r.oblr", "--level", "vn1:0")
    check("record reaches the window", windowless(result), result)
    check("record notice", "record: retail-bug patches run their RETAIL arms for this session\n" in result.stdout,
          result)
    check("no take without a session", not any(n.startswith(("r.", ".r.")) for n in os.listdir(top)), result)

    result = run("--replay-check", good)
    check("replay check", result.returncode == 1 and errors(result) == "" and "replay: t.jsonl — game vn1" in result.stdout
          and "replay: hash desync at t=0 — recorded 0000000000000000, live " in result.stdout, result)
finally:
    shutil.rmtree(top, ignore_errors=True)

finish()
