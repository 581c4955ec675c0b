"""The game program's headless tools as a user meets them, over a baked tree written at test time
(its world bundles carry the synthetic interface sheets): --map at scales 1, 4 and 16 and with
settling, --screenshot of both games (--camera, --map-view, RUV_HUD_OPAQUE, RUV_DUMP_UI_ATLAS, a
level without a world), --flock-probe's table, summaries and dumps; with "film", the frames of a
replay under the virtual display, through the vaskel's eye and (--thirdperson) from behind it.
pngcheck accepts every image; PIL checks size, RGBA, nearest blocks and that a picture is not one
colour.

usage: vivivide_tools.py <vivivide> <play tree fixture> [film]
"""
import csv
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from program_checks import check, errors, failures, finish

program = os.path.abspath(sys.argv[1])
fixture = os.path.abspath(sys.argv[2])
film_only = len(sys.argv) > 3 and sys.argv[3] == "film"
top = tempfile.mkdtemp(prefix="vivivide-tools-")


def run(*args, env_extra=None, display=False):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    for name in ("RUV_HUD_OPAQUE", "RUV_DUMP_UI_ATLAS", "RUV_FIRE_PREVIEW", "RUV_SIGHT_MIST"):
        env.pop(name, None)
    if not display:
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
    env.update(env_extra or {})
    return subprocess.run([program, *args], cwd=top, env=env, capture_output=True, text=True, timeout=300)


def png_ok(path):
    """pngcheck accepts the file, and PIL reads it as RGBA; the image (or None)."""
    checked = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
    if checked.returncode != 0:
        failures.append("pngcheck %s: %s" % (path, checked.stdout + checked.stderr))
        return None
    image = Image.open(path)
    image.load()
    if image.mode != "RGBA":
        failures.append("%s: mode %s, not RGBA" % (path, image.mode))
        return None
    return image


def colours(image):
    return len(set(image.getdata()))


def uniform_blocks(image, s):
    """Every s x s block at multiples of s is one colour."""
    w, h = image.size
    data = image.tobytes()
    for r in range(h):
        base = (r - r % s) * w * 4
        row = data[r * w * 4:(r + 1) * w * 4]
        for c in range(0, w, s):
            pixel = data[base + c * 4: base + c * 4 + 4]
            if row[c * 4:(c + s) * 4] != pixel * s:
                return False
    return True


def level_label(game):
    return "%s level 0" % game


def tool_line(game, path, w, h):
    return "%s -> %s (%dx%d)\n" % (level_label(game), path, w, h)


def check_maps():
    levels = {}
    for scale in (1, 4, 16):
        name = "map-%d.png" % scale
        r = run("--level", "vn1:0", "--map", name, "--map-scale", str(scale))
        side = 256 * scale
        check("--map --map-scale %d" % scale, r.returncode == 0 and r.stdout.endswith(tool_line("vn1", name, side, side)),
              r)
        image = png_ok(os.path.join(top, name)) if r.returncode == 0 else None
        if image is None:
            continue
        check("map %d size" % scale, image.size == (side, side))
        check("map %d blocks" % scale, uniform_blocks(image, scale))
        check("map %d colours" % scale, colours(image) > 1)
        levels[scale] = image
    if 1 in levels and 4 in levels:
        check("map 4 is map 1 enlarged", levels[4].tobytes() == levels[1].resize((1024, 1024), Image.NEAREST).tobytes())

    # The second game builds terrain as it plays: settled maps are written the same way.
    r = run("--level", "vn2:0", "--map", "map-vn2.png", "--map-scale", "1", "--map-settle", "8")
    check("--map-settle 8", r.returncode == 0 and r.stdout.endswith(tool_line("vn2", "map-vn2.png", 256, 256)), r)
    if r.returncode == 0:
        png_ok(os.path.join(top, "map-vn2.png"))
    r = run("--level", "vn1:0", "--no-terrain-features", "--map", "bare.png", "--map-scale", "1")
    check("--map without the world", r.returncode == 0 and png_ok(os.path.join(top, "bare.png")) is not None, r)
    r = run("--level", "vn1:0", "--no-terrain-features", "--map", "bare.png", "--map-settle", "1")
    check("--map-settle without the world", r.returncode == 1 and errors(r) ==
          "error: --map-settle needs the living world (do not pass --no-terrain-features)\n", r)
    os.makedirs(os.path.join(top, "taken.png"), exist_ok=True)
    r = run("--level", "vn1:0", "--map", "taken.png")
    check("--map onto a folder", r.returncode == 1 and errors(r) == "error: taken.png: Is a directory\n", r)


def check_screenshots():
    shots = {}
    cases = [
        ("vn1", "vn1-plain.png", [], {}),
        ("vn1", "vn1-camera.png", ["--camera", "128,20,160,0,-11.459156"], {}),
        ("vn1", "vn1-map.png", ["--map-view"], {}),
        ("vn1", "vn1-opaque.png", [], {"RUV_HUD_OPAQUE": "1"}),
        ("vn1", "vn1-clear.png", [], {"RUV_HUD_OPAQUE": ""}),
        ("vn1", "vn1-bare.png", ["--no-terrain-features"], {}),
        ("vn2", "vn2-plain.png", [], {"RUV_DUMP_UI_ATLAS": "atlas.png"}),
        ("vn2", "vn2-map.png", ["--map-view"], {}),
    ]
    for game, name, extra, env in cases:
        r = run("--level", game + ":0", "--screenshot", name, *extra, env_extra=env)
        check("--screenshot %s" % name, r.returncode == 0 and r.stdout.endswith(tool_line(game, name, 1280, 960))
              and "error" not in errors(r), r)
        image = png_ok(os.path.join(top, name)) if r.returncode == 0 else None
        if image is None:
            continue
        check("%s size" % name, image.size == (1280, 960))
        check("%s colours" % name, colours(image) > 16)
        shots[name] = image.tobytes()
    atlas = png_ok(os.path.join(top, "atlas.png")) if os.path.exists(os.path.join(top, "atlas.png")) else None
    check("RUV_DUMP_UI_ATLAS wrote the atlas", atlas is not None and atlas.size[0] > 0 and colours(atlas) > 1)
    if len(shots) == len(cases):
        check("the HUD blend shows", shots["vn1-opaque.png"] != shots["vn1-clear.png"])
        check("the map view shows", shots["vn1-map.png"] != shots["vn1-plain.png"])
        check("no world, no HUD", shots["vn1-bare.png"] != shots["vn1-plain.png"])
        check("vn2 map view", shots["vn2-map.png"] != shots["vn2-plain.png"])

    r = run("--level", "vn1:0", "--screenshot", "x.png", env_extra={"RUV_HUD_OPAQUE": "maybe"})
    check("RUV_HUD_OPAQUE=maybe", r.returncode == 0 and
          "RUV_HUD_OPAQUE=maybe not understood (use 0/1); using config\n" in r.stderr, r)
    r = run("--level", "vn1:0", "--screenshot", "y.png", env_extra={"RUV_DUMP_UI_ATLAS": "taken.png"})
    check("RUV_DUMP_UI_ATLAS onto a folder", r.returncode == 1 and errors(r) == "error: taken.png: Is a directory\n"
          and not os.path.exists(os.path.join(top, "y.png")), r)
    r = run("--level", "vn2:0", "--screenshot", "taken.png")
    check("--screenshot onto a folder", r.returncode == 1 and errors(r) == "error: taken.png: Is a directory\n", r)


def torus(d):
    return (d + 128.0) % 256.0 - 128.0


HEADER = ("tick,slot,id,x,y,z,yaw,aim,speed,min_speed,max_speed,state,role,hold,life,awake,leader,target,attacker,"
          "cadence,sub,px,py,pdist,blocked").split(",")


def check_probe(species):
    species_arg = "%d,%d" % species
    r = run("--level", "vn1:0", "--flock-probe", "probe.csv", "--probe-species", species_arg, "--probe-ticks", "40",
            "--probe-every", "10", "--probe-pose", "hover:3")
    check("--flock-probe", r.returncode == 0 and r.stdout.endswith("wrote probe.csv\n"), r)
    if r.returncode != 0:
        return
    with open(os.path.join(top, "probe.csv"), newline="") as f:
        rows = list(csv.reader(f))
    check("probe header", rows[0] == HEADER)
    body = [dict(zip(HEADER, row)) for row in rows[1:]]
    ticks = sorted({int(row["tick"]) for row in body})
    check("rows every 10th tick", ticks == [10, 20, 30, 40])
    per_tick = {t: [row for row in body if int(row["tick"]) == t] for t in ticks}
    check("the same creatures every row tick", len({len(v) for v in per_tick.values()}) == 1 and body)
    for row in body:
        check("role of state %s" % row["state"], int(row["role"]) == (int(row["state"]) - 8) % 256)
        ex, ey = int(row["x"]) / 256.0, int(row["y"]) / 256.0
        px, py = float(row["px"]) / 256.0, float(row["py"]) / 256.0
        expected = math.hypot(torus(ex - px), torus(ey - py))
        check("pdist %s vs %.3f" % (row["pdist"], expected), abs(float(row["pdist"]) - expected) <= 0.006 + 0.0003)
        check("blocked is 0 or 1", row["blocked"] in ("0", "1"))
    summaries = re.findall(r"^t=(\d+): alive=\d+/\d+ clusters=\d+ roles\[", r.stdout, re.M)
    check("one summary at the last tick", summaries == ["40"], r)
    check("terrain fence line", re.search(r"\nterrain fence: \d+/\d+ goat-ticks with the block latch set \(\d+\.\d\d%\)\n",
                                          r.stdout) is not None, r)
    for name in ("probe.blockmap", "probe.heights"):
        path = os.path.join(top, name)
        check(name + " holds 65,536 bytes", os.path.exists(path) and os.path.getsize(path) == 65536, r)

    r = run("--level", "vn1:0", "--flock-probe", "zero.csv", "--probe-species", species_arg, "--probe-ticks", "0")
    with open(os.path.join(top, "zero.csv")) as f:
        zero = f.read()
    check("--probe-ticks 0", r.returncode == 0 and zero == ",".join(HEADER) + "\n" and "\nt=" not in r.stdout
          and "\nterrain fence: 0/0 goat-ticks with the block latch set (0.00%)\n" in r.stdout
          and "    >=54\nwrote zero.csv\n" in r.stdout, r)
    r = run("--level", "vn1:0", "--flock-probe", "nan.csv", "--probe-species", species_arg, "--probe-ticks", "5",
            "--probe-pose", "hover:nan")
    check("--probe-pose hover:nan", r.returncode == 0, r)
    r = run("--level", "vn1:0", "--flock-probe", "taken.png", "--probe-species", species_arg, "--probe-ticks", "1")
    check("--flock-probe onto a folder", r.returncode == 1 and errors(r) == "error: taken.png: Is a directory\n", r)
    r = run("--level", "vn1:0", "--no-terrain-features", "--flock-probe", "p.csv")
    check("--flock-probe without the world", r.returncode == 1 and errors(r) ==
          "error: --flock-probe needs the living world (do not pass --no-terrain-features)\n", r)


def take_header(sim):
    return json.dumps({"format": 1, "game": "vn1", "source": "port", "tick_hz": 24, "level": 0,
                       "channels": {"input": "exact", "obs": False, "state": False, "hash": True}, "sim": sim}) + "\n"


def check_film():
    with open(os.path.join(top, "probe.jsonl"), "w") as f:
        f.write(take_header({}))
    probe = run("--replay", "probe.jsonl")
    found = re.search(r"this build reads (\d+)\n", probe.stderr)
    check("snapshot version", found is not None, probe)
    if not found:
        return
    with open(os.path.join(top, "t.jsonl"), "w") as f:
        f.write(take_header({"snapshot_version": int(found.group(1))}))
        for t in range(12):
            f.write(json.dumps({"t": t}) + "\n")
    r = run("--replay", "t.jsonl", "--film", "frames", "--film-from", "2", "--film-to", "5", "--film-rate", "2",
            display=True)
    check("--film", r.returncode == 0 and "film: 6 frame(s) at 48 fps (turns 2..5) -> frames\n" in r.stdout, r)
    names = sorted(os.listdir(os.path.join(top, "frames"))) if os.path.isdir(os.path.join(top, "frames")) else []
    check("film frame names", names == ["%06d.png" % n for n in range(6)], r)
    for name in names:
        image = png_ok(os.path.join(top, "frames", name))
        check("film frame %s" % name, image is not None and image.size[0] > 0 and colours(image) > 1)
    # The same frames from the boom behind the vaskel instead of through its eye.
    r = run("--replay", "t.jsonl", "--thirdperson", "--film", "boom", "--film-from", "2", "--film-to", "5",
            "--film-rate", "2", display=True)
    check("--thirdperson", r.returncode == 0 and "film: 6 frame(s) at 48 fps (turns 2..5) -> boom\n" in r.stdout, r)
    boom = png_ok(os.path.join(top, "boom", "000000.png")) if r.returncode == 0 else None
    if names and boom is not None:
        with Image.open(os.path.join(top, "frames", names[0])) as eye:
            check("--thirdperson moves the camera", boom.tobytes() != eye.convert("RGBA").tobytes())
    os.makedirs(os.path.join(top, "full", "000000.png"))
    r = run("--replay", "t.jsonl", "--film", "full", "--film-to", "3", display=True)
    check("film frame onto a folder", "error: film: full/000000.png: Is a directory\n" in r.stderr, r)


def first_species():
    """The first creature species of the play level that the probe finds alive."""
    for species in ((5, 1), (5, 0), (5, 2), (5, 3), (5, 4), (5, 5), (5, 6), (5, 7)):
        r = run("--level", "vn1:0", "--flock-probe", "scan.csv", "--probe-species", "%d,%d" % species,
                "--probe-ticks", "0")
        found = re.search(r"\) n=(\d+) ", r.stdout)
        if found and int(found.group(1)) > 0 and "block map: " in r.stdout:
            return species
    return None


try:
    if subprocess.run([fixture, top, "--ui"], timeout=300).returncode != 0:
        raise SystemExit("the play tree fixture failed")
    os.makedirs(os.path.join(top, "taken.png"))
    if film_only:
        check_film()
    else:
        check_maps()
        check_screenshots()
        species = first_species()
        check("the play level has a creature species", species is not None)
        if species:
            check_probe(species)
finally:
    shutil.rmtree(top)

finish("all tools behaved")
