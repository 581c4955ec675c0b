"""The game program's headless tools as a user meets them, over a baked tree written at test time
(its world bundles carry the synthetic interface sheets): --map at scales 1, 4 and 16 and with
settling, --screenshot of both games (--camera, --map-view, RUV_HUD_OPAQUE, RUV_DUMP_UI_ATLAS, a
level of each game without its world, the second game's drawing its things), --flock-probe's table, summaries and dumps; with "film", the frames of a
replay under the virtual display, through the vaskel's eye and (--thirdperson) from behind it;
with "firstperson", --firstperson after --thirdperson films through the eye again and silences the
note that --thirdperson is only a replay view; with "options", --anim-turn moves the sea's waves
in a screenshot, --probe-dis fires level switches before the probe (traced with RUV_DIS_TRACE) and
--probe-strip probes a world built from only the probed species and the kinds kept with it; with
"campaign", a campaign's save slot photographed headless starts its level with the spells it carries.
pngcheck accepts every image; PIL checks size, RGBA, nearest blocks and that a picture is not one
colour.

usage: vivivide_tools.py <vivivide> <play tree fixture> [film|firstperson|options|campaign]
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
import zipfile

from PIL import Image, ImageChops

from program_checks import check, errors, failures, finish
import retail_images

program = os.path.abspath(sys.argv[1])
fixture = os.path.abspath(sys.argv[2])
mode = sys.argv[3] if len(sys.argv) > 3 else "tools"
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

    # The second game's level without its world draws its things from the level's own rows.
    r = run("--level", "vn2:0", "--no-terrain-features", "--screenshot", "vn2-bare.png")
    boot = re.search(r"^vn2 boot: (\d+) billboards / 0 live poses$", r.stdout, re.M)
    check("a second-game level without its world draws its things",
          r.returncode == 0 and boot is not None and int(boot.group(1)) > 0, r)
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


def write_film_take():
    """t.jsonl: twelve idle turns of the first game's level, in the snapshot version this build reads
    (from its refusal of a take without one). False when that version is not found."""
    with open(os.path.join(top, "probe.jsonl"), "w") as f:
        f.write(take_header({}))
    probe = run("--replay", "probe.jsonl")
    found = re.search(r"this build reads (\d+)\n", probe.stderr)
    check("snapshot version", found is not None, probe)
    if not found:
        return False
    with open(os.path.join(top, "t.jsonl"), "w") as f:
        f.write(take_header({"snapshot_version": int(found.group(1))}))
        for t in range(12):
            f.write(json.dumps({"t": t}) + "\n")
    return True


def film(directory, *views):
    """Turns 2..5 of t.jsonl at two frames a turn into `directory`, in a window."""
    return run("--replay", "t.jsonl", *views, "--film", directory, "--film-from", "2", "--film-to", "5",
               "--film-rate", "2", display=True)


def film_frames(directory):
    path = os.path.join(top, directory)
    return sorted(os.listdir(path)) if os.path.isdir(path) else []


def check_film():
    if not write_film_take():
        return
    r = film("frames")
    check("--film", r.returncode == 0 and "film: 6 frame(s) at 48 fps (turns 2..5) -> frames\n" in r.stdout, r)
    names = film_frames("frames")
    check("film frame names", names == ["%06d.png" % n for n in range(6)], r)
    for name in names:
        image = png_ok(os.path.join(top, "frames", name))
        check("film frame %s" % name, image is not None and image.size[0] > 0 and colours(image) > 1)
    # The same frames from the boom behind the vaskel instead of through its eye.
    r = film("boom", "--thirdperson")
    check("--thirdperson", r.returncode == 0 and "film: 6 frame(s) at 48 fps (turns 2..5) -> boom\n" in r.stdout, r)
    boom = png_ok(os.path.join(top, "boom", "000000.png")) if r.returncode == 0 else None
    if names and boom is not None:
        with Image.open(os.path.join(top, "frames", names[0])) as eye:
            check("--thirdperson moves the camera", boom.tobytes() != eye.convert("RGBA").tobytes())
    os.makedirs(os.path.join(top, "full", "000000.png"))
    r = run("--replay", "t.jsonl", "--film", "full", "--film-to", "3", display=True)
    check("film frame onto a folder", "error: film: full/000000.png: Is a directory\n" in r.stderr, r)


THIRDPERSON_NOTE = "--thirdperson: ignored — it is a --replay view (live play flies first person)\n"


def check_firstperson():
    # The last of the two views on the command line wins; outside a replay a chosen boom is noted.
    for views, noted in ((["--thirdperson", "--firstperson"], False), (["--firstperson", "--thirdperson"], True)):
        r = run("--level", "vn1:0", *views, "--map", "views.png", "--map-scale", "1")
        check("%s: the boom note %s" % (" ".join(views), "given" if noted else "left out"),
              r.returncode == 0 and (THIRDPERSON_NOTE in r.stderr) == noted
              and r.stderr.count("--thirdperson") == (1 if noted else 0), r)
    if not write_film_take():
        return
    # Through the eye again: the frames of a plain replay, byte for byte.
    eye = film("eye")
    back = film("back", "--thirdperson", "--firstperson")
    for name, r in (("eye", eye), ("back", back)):
        check("film %s" % name, r.returncode == 0 and
              "film: 6 frame(s) at 48 fps (turns 2..5) -> %s\n" % name in r.stdout, r)
    names = film_frames("eye")
    check("the frames of both films", len(names) == 6 and film_frames("back") == names)
    for name in names:
        with Image.open(os.path.join(top, "eye", name)) as a, Image.open(os.path.join(top, "back", name)) as b:
            check("--thirdperson --firstperson frame %s is the eye's" % name, a.tobytes() == b.tobytes())


def sea_spot():
    """The middle of a 16 x 16 block of the first game's level that is all sea (angle bit 8)."""
    with zipfile.ZipFile(os.path.join(top, "baked", "vn1", "level-000.obll")) as z:
        angle = z.read("terrain/angle.bin")
    for y in range(8, 256, 16):
        for x in range(8, 256, 16):
            if all(angle[(y + dy) * 256 + x + dx] & 8 for dy in range(-8, 8) for dx in range(-8, 8)):
                return x, y
    return None


def changed_pixels(a, b):
    return sum(1 for p in ImageChops.difference(a.convert("RGB"), b.convert("RGB")).getdata() if p != (0, 0, 0))


def check_anim_turn():
    spot = sea_spot()
    check("the first game's level has a sea", spot is not None)
    if spot is None:
        return
    # Looking straight down on the sea. The first game's waves advance a 32nd of a wave a turn, and
    # each wave is the product of two sines, so a quarter wave (8 turns) changes the sea and a whole
    # one (32 turns) brings it back.
    shots = {}
    for turn in ("0", "8", "32"):
        name = "sea-%s.png" % turn
        r = run("--level", "vn1:0", "--screenshot", name, "--anim-turn", turn,
                "--camera", "%d,6,%d,0,-89" % spot)
        check("--anim-turn %s" % turn, r.returncode == 0 and r.stdout.endswith(tool_line("vn1", name, 1280, 960)), r)
        shots[turn] = png_ok(os.path.join(top, name)) if r.returncode == 0 else None
    if None in shots.values():
        return
    quarter, whole = changed_pixels(shots["0"], shots["8"]), changed_pixels(shots["0"], shots["32"])
    check("8 turns on, %d pixels changed (want at least 1%%)" % quarter, quarter >= 1280 * 960 // 100)
    check("32 turns on, %d pixels changed against %d for 8" % (whole, quarter), whole * 100 < quarter)


def probe_run(*extra, level="vn1:0", species="5,0"):
    """Three probe ticks with the level switches traced."""
    return run("--level", level, "--flock-probe", "p.csv", "--probe-species", species, "--probe-ticks", "3", *extra,
               env_extra={"RUV_DIS_TRACE": "1"})


def probed(r, species="5,0"):
    """n of the probe line and its strip flag, or None."""
    found = re.search(r"^flock probe: \(%s\) n=(\d+) pose=start ticks=3 strip=(true|false) -> p\.csv$"
                      % re.escape(species), r.stdout, re.M)
    return (int(found.group(1)), found.group(2)) if found else None


def fired(r, key):
    """Per firing of switch `key` in the trace, the (class, model) of the rows it populated."""
    firings = []
    for line in r.stderr.splitlines():
        if line.startswith("[dis-fire t=0 fire=%d " % key):
            firings.append([])
        row = re.match(r"\[dis t=0 fire=%d one_shot=1\] row \d+ class (\d+) model (\d+) " % key, line)
        if row and firings:
            firings[-1].append((int(row.group(1)), int(row.group(2))))
    return firings


def check_probe_options():
    # The play level's flock (class 5, model 0) waits for level switch 1: nothing to probe until it fires.
    plain = probe_run()
    check("no switch fired", plain.returncode == 0 and probed(plain) == (0, "false")
          and "fired disposition" not in plain.stdout and fired(plain, 1) == [], plain)
    # Switches fire in the given order, each once: the second firing of 1 finds its row used up.
    r = probe_run("--probe-dis", "2,1,1")
    flock = probed(r)
    check("--probe-dis 2,1,1", r.returncode == 0 and flock is not None and flock[0] > 0 and flock[1] == "false"
          and "\nfired disposition 2\nfired disposition 1\nfired disposition 1\nblock map: " in r.stdout
          and fired(r, 2) == [[]] and fired(r, 1) == [[(5, 0)], []], r)

    # Stripped, the world keeps the probed species (still bound to its switch) and the class 3 model 4
    # things: of the rows that level switch 0 builds, the other kinds are gone.
    r = probe_run("--probe-strip", "--probe-dis", "1")
    check("--probe-strip --probe-dis 1", r.returncode == 0 and flock is not None and probed(r) == (flock[0], "true")
          and fired(r, 1) == [[(5, 0)]], r)
    built = fired(r, 0)
    check("--probe-strip: the probe's world builds only the kept rows", built and built[-1] == [(3, 4)], r)
    built = fired(plain, 0)
    check("unstripped, the probe's world builds the level's rows", built and (3, 4) in built[-1] and
          any(kind != (3, 4) for kind in built[-1]), plain)
    # The second game's level holds a live stage variable, which a stripped set-up drops.
    stagevar = re.compile(r"^stagevar slot=\d+ index=0x[0-9a-f]{2} stage=-?\d+ x=\d+ y=\d+ data=0x[0-9a-f]{8}$", re.M)
    for extra, kept in (((), True), (("--probe-strip",), False)):
        r = probe_run(*extra, level="vn2:0", species="5,1")
        check("vn2 %s: stage variables %s" % (" ".join(extra) or "unstripped", "listed" if kept else "dropped"),
              r.returncode == 0 and (stagevar.search(r.stdout) is not None) == kept
              and probed(r, "5,1") == (0, "true" if extra else "false"), r)


def check_campaign_carry():
    # A first-game campaign saved at level 0 that holds Heal, Shield and Meteor: its level, photographed
    # headless, starts with the spellbook of that level launched with those three spells, not with the
    # level's own.
    image = bytearray(retail_images.vn1(name=b"Carrier", level=0))
    image[104:128] = bytes(1 if spell in (1, 4, 7) else 0 for spell in range(24))
    os.makedirs(os.path.join(top, "saves", "vn1"))
    with open(os.path.join(top, "saves", "vn1", "vaskdd00.gam"), "wb") as f:
        f.write(bytes(image))
    # With a campaign, --set-spellbook and --plausible-spellbook give way to the carry, headless too.
    runs = {"carried": ["--campaign", "vn1", "--slot", "1"], "listed": ["--level", "vn1:0", "--set-spellbook", "1,4,7"],
            "own": ["--level", "vn1:0"],
            "ignored": ["--campaign", "vn1", "--slot", "1", "--set-spellbook", "0,2", "--plausible-spellbook"]}
    books = {}
    for name, level in runs.items():
        path = "book-%s.png" % name
        r = run(*level, "--screenshot", path, "--map-view")
        check("the spellbook of %s" % " ".join(level), r.returncode == 0 and
              r.stdout.endswith(tool_line("vn1", path, 1280, 960)), r)
        if name == "ignored":
            check("the campaign notices", "campaign: plausible_spellbook off — the real campaign carry replaces it\n"
                  "campaign: set-spellbook ignored — the real campaign carry replaces it\n" in r.stdout
                  and "set-spellbook:" not in r.stdout, r)
        image = png_ok(os.path.join(top, path)) if r.returncode == 0 else None
        if image is not None:
            books[name] = image.tobytes()
    if len(books) == len(runs):
        check("the campaign's level starts with the spells it carries", books["carried"] == books["listed"])
        check("the carried spells show in the book", books["carried"] != books["own"])
        check("a campaign's carry replaces the listed and plausible books", books["ignored"] == books["carried"])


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
    if mode == "film":
        check_film()
    elif mode == "firstperson":
        check_firstperson()
    elif mode == "options":
        check_anim_turn()
        check_probe_options()
    elif mode == "campaign":
        check_campaign_carry()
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
