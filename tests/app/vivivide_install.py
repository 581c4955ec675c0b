"""The game program over a synthetic install of the three games written at test time, with no baked
tree at first, without a display: the program bakes on its first run and then works from its own
bake.

usage: vivivide_install.py <vivivide> <gamedata fixture> shots <game> | flight | launcher <derezaz_1>
  shots:    the game's overhead map (--map), play screen (--screenshot) and map view (--screenshot
            --map-view) are PNGs of many colours, the map view unlike the play screen; the first
            game's level drawn with the other tileset (--tileset 1) is another picture;
  flight:   a scripted take of 2,000 ticks on the second game's level 0 is re-recorded with --record
            under --replay-check; the new take checks clean (exit 0, every tick graded) and a copy
            with one input changed parts at the tick after it, which the summary names (exit 1);
  launcher: the first game's launcher, beside the program, in a folder holding only gamedata/,
            bakes first and starts the first game's campaign (up to the window).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from program_checks import check, errors, failures, finish, replay_summary, take_rows, windowless, write_take_rows

program = os.path.abspath(sys.argv[1])
fixture = os.path.abspath(sys.argv[2])
case = sys.argv[3]
top = tempfile.mkdtemp(prefix="vivivide-install-")


def baking(game):
    return "baking game data (baked/%s/level-000.obll is not baked yet)\n" % game


def run(*args, launcher=None):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    for name in ("RUV_GAMEDATA", "DISPLAY", "WAYLAND_DISPLAY", "RUV_HUD_OPAQUE", "RUV_DUMP_UI_ATLAS"):
        env.pop(name, None)
    return subprocess.run([launcher or program, *args], cwd=top, env=env, capture_output=True, text=True,
                          timeout=120)


def manifest_holds():
    sums = subprocess.run(["sha256sum", "--quiet", "-c", "manifest.sha256"], cwd=os.path.join(top, "baked"),
                          capture_output=True, text=True, timeout=120)
    check("sha256sum -c manifest.sha256", sums.returncode == 0, sums)


def picture(path, size):
    """The PNG at `path` in RGB, or None when it is no PNG of that size."""
    try:
        with Image.open(path) as image:
            image.load()
            if image.size != size:
                failures.append("%s: %dx%d" % (path, *image.size))
                return None
            return image.convert("RGB")
    except (OSError, ValueError) as e:
        failures.append("%s: %s" % (path, e))
        return None


def shots(game):
    """One game's pictures; the first run bakes."""
    r = run("--level", game + ":0", "--map", game + "-map.png")
    check("the first run bakes", r.returncode == 0 and baking(game) in r.stdout, r)
    manifest_holds()
    play = run("--level", game + ":0", "--screenshot", game + "-play.png")
    view = run("--level", game + ":0", "--screenshot", game + "-view.png", "--map-view")
    images = {}
    for name, result, size in (("map", r, (1024, 1024)), ("play", play, (1280, 960)), ("view", view, (1280, 960))):
        check("%s %s" % (game, name), result.returncode == 0 and result.stdout.endswith(
            "%s level 0 -> %s-%s.png (%dx%d)\n" % (game, game, name, *size)), result)
        images[name] = picture(os.path.join(top, "%s-%s.png" % (game, name)), size)
        if images[name] is not None:
            colours = len(images[name].getcolors(1 << 24))
            check("%s %s has %d colours" % (game, name, colours), colours >= 32)
    if images["play"] is not None and images["view"] is not None:
        check("%s map view is the play screen" % game, images["play"].tobytes() != images["view"].tobytes())
    if game == "vn1" and images["play"] is not None:
        # The level is temperate: --tileset 1 draws it with the arctic bundle.
        r = run("--level", "vn1:0", "--tileset", "1", "--screenshot", "arctic.png")
        arctic = picture(os.path.join(top, "arctic.png"), (1280, 960)) if r.returncode == 0 else None
        check("--tileset 1", arctic is not None and arctic.tobytes() != images["play"].tobytes(), r)


def write_rows(name, rows):
    write_take_rows(os.path.join(top, name), rows)


def flight():
    ticks = 2000
    r = run("--level", "vn2:0", "--map", "vn2-map.png", "--map-scale", "1")
    check("the first run bakes", r.returncode == 0 and baking("vn2") in r.stdout, r)
    manifest_holds()
    head = {"format": 1, "game": "vn2", "level": 0, "source": "port", "tick_hz": 24,
            "channels": {"input": "exact", "obs": False, "state": False, "hash": True}, "sim": {}}
    write_rows("probe.jsonl", [head])  # the snapshot version this build pins, from its refusal
    probe = run("--replay-check", "probe.jsonl")
    found = re.search(r"this build reads (\d+)\n", probe.stderr)
    check("the snapshot version", found is not None, probe)
    if not found:
        return
    head["sim"]["snapshot_version"] = int(found.group(1))
    # Full thrust with the stick swung from side to side and a climb now and then.
    script = [head] + [{"t": t, "input": {"thrust": 1.0, "stick_x": 60 if (t // 120) % 2 else -60,
                                          "stick_y": -30 if t % 400 < 80 else 0}} for t in range(ticks)]
    write_rows("script.jsonl", script)
    r = run("--replay-check", "script.jsonl", "--record", "flown.jsonl")
    check("re-recorded", r.returncode == 2 and "record: flown.jsonl — %d tick(s), input-only port take\n" % ticks
          in r.stdout, r)
    r = run("--replay-check", "flown.jsonl")
    check("the re-recorded take checks clean", r.returncode == 0 and errors(r) == "" and replay_summary(r) ==
          "%d tick(s) in 1 segment(s), %d graded (0 capture-skipped), %d clean; bit-exact throughout"
          % (ticks, ticks, ticks), r)
    # Row t holds the state before its input: a changed input at t parts the state at t + 1.
    for t in (0, 1234, ticks - 2):
        rows = take_rows(os.path.join(top, "flown.jsonl"))
        rows[t + 1]["input"]["stick_x"] = -rows[t + 1]["input"]["stick_x"]
        write_rows("changed.jsonl", rows)
        r = run("--replay-check", "changed.jsonl")
        check("input changed at t=%d" % t, r.returncode == 1 and re.search(
            r"^replay: hash desync at t=%d — recorded [0-9a-f]{16}, live [0-9a-f]{16}$" % (t + 1), r.stdout, re.M)
              and (replay_summary(r) or "").endswith("%d clean (+0 clean after); DIVERGED since t=%d (hash)" % (t + 1, t + 1)),
              r)


def launcher():
    beside = os.path.join(os.path.dirname(sys.argv[4]), "vivivide")
    check("the launcher sits beside the program under test", os.path.samefile(beside, program))
    r = run(launcher=os.path.abspath(sys.argv[4]))
    check("the launcher bakes, then starts the campaign", windowless(r) and baking("vn1") in r.stdout
          and "campaign vn1: new game" in r.stdout and "Derezaz · vn1 campaign\n" in r.stdout
          and r.stdout.index(baking("vn1")) < r.stdout.index("Derezaz · vn1 campaign\n"), r)
    manifest_holds()
    check("nothing saved", not os.path.exists(os.path.join(top, "saves")), r)


try:
    if subprocess.run([fixture, os.path.join(top, "gamedata")], timeout=120).returncode != 0:
        raise SystemExit("the gamedata fixture failed")
    if case == "shots":
        shots(sys.argv[4])
    else:
        {"flight": flight, "launcher": launcher}[case]()
finally:
    shutil.rmtree(top, ignore_errors=True)

finish("ok (%s)" % " ".join(sys.argv[3:4] + [os.path.basename(a) for a in sys.argv[4:]]))
