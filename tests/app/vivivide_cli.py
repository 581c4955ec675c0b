"""Runs the built game program as a user meets it: exit codes and output of the command line,
the first-run bake into baked/ from a three-game install written by the fixture program, the
level loads of the three games, an overhead map of an imported level, and the baked-data check's refusals, each in its own temporary
working folder.

usage: vivivide_cli.py <vivivide> <gamedata fixture>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from program_checks import windowless

program = os.path.abspath(sys.argv[1])
fixture = os.path.abspath(sys.argv[2])
failures = []
top = tempfile.mkdtemp(prefix="vivivide-cli-")

NO_GAMEDATA = ("but no game data was found.\nPoint the game at your original store install(s): set `gamedata` in the\n"
               "config file, set RUV_GAMEDATA, or place them under gamedata/ (see\ngamedata/README.md for the "
               "expected layout).\n")


def folder(name):
    path = os.path.join(top, name)
    os.makedirs(path)
    return path


def run(cwd, *args, gamedata=None, timeout=600):
    env = dict(os.environ)
    env.pop("RUV_GAMEDATA", None)
    if gamedata is not None:
        env["RUV_GAMEDATA"] = gamedata
    env["SDL_AUDIODRIVER"] = "dummy"
    env.pop("DISPLAY", None)  # the runs that reach the window end there
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.run([program, *args], cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout)


def stderr_of(result):
    """Standard error without the one-time notice of a new configuration baseline."""
    return "".join(line for line in result.stderr.splitlines(True)
                   if not line.startswith("config: wrote defaults baseline "))


def check(label, condition, result):
    if not condition:
        failures.append("%s: exit %d\n--- stdout\n%s\n--- stderr\n%s" % (label, result.returncode, result.stdout[-3000:],
                                                                       result.stderr[-3000:]))


def expect_error(label, result, text, code=1, after_bake=False):
    """The run ends with exactly this error; a run that baked may have printed notes before it."""
    if after_bake:
        check(label, result.returncode == code and result.stderr.endswith(text)
              and result.stderr.count("error: ") == 1, result)
    else:
        check(label, result.returncode == code and stderr_of(result) == text, result)


def loaded_ok(label, result, game, level):
    """The level loaded (its label is in the settings summary) and the run went on to the window."""
    check(label, windowless(result) and "vivivide 0.1.0\n" in result.stdout
          and "\ncontrols: " in "\n" + result.stdout and "Esc twice quits.\n" in result.stdout
          and re.search(r"\nDerezaz[^\n]* · %s level %d\n" % (game, level), result.stdout), result)


def copy_tree(source, name):
    target = os.path.join(top, name)
    shutil.copytree(source, target, symlinks=True)
    return target


def rewrite_member(package, member, change):
    """Rewrites one JSON member of a level package (a ZIP archive) through `change`."""
    with zipfile.ZipFile(package) as z:
        members = [(info, z.read(info.filename)) for info in z.infolist()]
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in members:
            if info.filename == member:
                record = json.loads(data)
                change(record)
                data = json.dumps(record).encode()
            z.writestr(info.filename, data)


# --- Command line alone ---------------------------------------------------------------------------

plain = folder("plain")
r = run(plain, "--help")
check("--help", r.returncode == 2 and r.stdout == "" and r.stderr.startswith("usage: vivivide [--level ")
      and r.stderr.endswith("enhancements persist in vivivide.json (see src/app/config/config.cpp)\n")
      and r.stderr.count("\n") == 2, r)

r = run(plain, "--sky", "--bogus", "--help")
check("bad argument", r.returncode == 2 and r.stdout == "" and r.stderr == "unknown argument --bogus (try --help)\n", r)

r = run(plain, "--pool-slots", "60001")
check("bad value", r.returncode == 2 and r.stderr == "--pool-slots must be in 2..=60000 (slots are u16)\n", r)

# No arguments: a bare launch checks nothing and bakes nothing.
r = run(plain)
check("bare launch", windowless(r) and r.stdout.startswith("config: %s\n" % os.path.join(plain, "vivivide.json"))
      and "vivivide 0.1.0\n" in r.stdout and "Enter opens the book" in r.stdout
      and "Derezaz · vn1\n" not in r.stdout and "baking" not in r.stdout
      and not os.path.exists(os.path.join(plain, "baked")), r)

r = run(plain, "--dev-mode", "--no-coords")
check("--dev-mode --no-coords", windowless(r) and
      "dev-mode: expose_jar_spells + health_bars + autoaim_hints + map_trigger_areas + grace_meter + fps + coords "
      "on (one run)\n" in r.stdout and re.search(r"\n\W*coords +off ", r.stdout)
      and re.search(r"\n\W*fps +on ", r.stdout) and re.search(r"\n\W*health_bars +on ", r.stdout), r)

r = run(plain, "--fog-distance", "200")
check("--fog-distance 200", windowless(r) and re.search(r"\n\W*fog_distance +90 tiles ", r.stdout), r)

# Every on/off pair and value option of the usage text lands on its row of the settings summary.
PAIRS = [("--smooth-shading", "--no-smooth-shading", "smooth_shading"),
         ("--smooth-textures", "--no-smooth-textures", "smooth_textures"),
         ("--segment-order", "--no-segment-order", "segment_order"),
         ("--map-triggers", "--no-map-triggers", "map_trigger_areas"),
         ("--crosshair", "--no-crosshair", "crosshair"), ("--coords", "--no-coords", "coords"),
         ("--health-bars", "--no-health-bars", "health_bars"), ("--dev-spells", "--no-dev-spells", "dev_spells"),
         ("--plausible-spellbook", "--no-plausible-spellbook", "plausible_spellbook"),
         ("--wheel-spells", "--no-wheel-spells", "wheel_spells"),
         ("--invincible", "--no-invincible", "invincible"), ("--ghost", "--no-ghost", "ghost"),
         ("--inert", "--no-inert", "inert"), ("--weightless", "--no-weightless", "weightless"),
         ("--expose-jar-spells", "--no-expose-jar-spells", "expose_jar_spells"),
         ("--grace-meter", "--no-grace-meter", "grace_meter"), ("--sky", "--no-sky", "sky"),
         ("--reflections", "--no-reflections", "reflections"),
         ("--horizon-cull", "--no-horizon-cull", "horizon_cull"),
         ("--light-sources", "--no-light-sources", "light_sources"), ("--vsync", "--no-vsync", "vsync"),
         ("--fullscreen", "--windowed", "fullscreen"), ("--movies", "--no-movies", "movies"),
         ("--stats", "--no-stats", "stats_screen"), ("--movie-subtitles", "--no-movie-subtitles", "movie_subtitles"),
         ("--fps", "--no-fps", "fps")]
VALUES = [  # (option, value, row, shown) in two runs, every row moved off its default in one of them
    [("--thrust", "classic", "thrust", "classic"), ("--altitude", "classic", "altitude", "classic"),
     ("--bindings", "classic", "bindings", "classic"), ("--spell-selector", "vn1+vn2", "spell_selector", "vn1+vn2"),
     ("--rival-tags", "off", "rival_tags", "off"), ("--subtitles", "off", "subtitles", "off"),
     ("--anti-aliasing", "1.5x", "anti_aliasing", "1.5x"), ("--awake-range", "0", "awake_range", "off"),
     ("--fog-distance", "0", "fog_distance", "off"), ("--pool-slots", "1000", "entity_pool_size", "1000")],
    [("--thrust", "enhanced", "thrust", "enhanced"), ("--altitude", "enhanced", "altitude", "enhanced"),
     ("--bindings", "wasd", "bindings", "wasd"), ("--spell-selector", "vn2", "spell_selector", "vn2"),
     ("--rival-tags", "on", "rival_tags", "on"), ("--subtitles", "on", "subtitles", "on"),
     ("--anti-aliasing", "msaa", "anti_aliasing", "msaa"), ("--awake-range", "30", "awake_range", "30 tiles"),
     ("--fog-distance", "50", "fog_distance", "50 tiles"), ("--pool-slots", "500", "entity_pool_size", "500")],
]
for state, index in (("on", 0), ("off", 1)):
    r = run(plain, *[pair[index] for pair in PAIRS])
    wrong = [pair[index] for pair in PAIRS if not re.search(r"\n\W*%s +%s " % (pair[2], state), r.stdout)]
    check("every %s form: rows not %s after %s" % (state, state, wrong), windowless(r) and not wrong, r)
for values in VALUES:
    r = run(plain, *[word for option, value, _, _ in values for word in (option, value)])
    wrong = ["%s %s" % (option, value) for option, value, row, shown in values
             if not re.search(r"\n\W*%s +%s( |\n)" % (row, re.escape(shown)), r.stdout)]
    check("value options not shown: %s" % wrong, windowless(r) and not wrong, r)

# --config names the file read; --set-spellbook list prints the ids, as the refusal of a value.
other = folder("other")
with open(os.path.join(other, "mine.json"), "w") as f:
    json.dump({"render": {"preference": {"sky": False}}}, f)
r = run(plain, "--config", os.path.join(other, "mine.json"))
check("--config", windowless(r) and ("\nconfig: %s\n" % os.path.join(other, "mine.json")) in "\n" + r.stdout
      and re.search(r"\n\W*sky +off ", r.stdout) and not os.path.exists(os.path.join(plain, "mine.json")), r)
r = run(plain, "--set-spellbook", "list")
check("--set-spellbook list", r.returncode == 2 and r.stdout == "" and r.stderr.startswith(
    "--set-spellbook: `list` is not a spell id\n") and "\n     0  Fireball\n" in r.stderr, r)

r = run(plain, "--campaign", "vn1", "--slot", "7")
expect_error("--campaign vn1 --slot 7", r, "error: --slot 7 out of range for vn1 (6 slots)\n", 2)
r = run(plain, "--campaign", "vn2", "--slot", "7")
check("--campaign vn2 --slot 7", r.returncode == 1 and "campaign vn2: new game (slot 7)\n" in r.stdout
      and stderr_of(r) == "error: baked data needs (re)generating (baked/vn2/level-000.obll is not baked yet), "
      + NO_GAMEDATA, r)

# A slot damaged beyond recovery ends the run before anything is baked.
damaged = folder("damaged")
os.makedirs(os.path.join(damaged, "saves", "vn1"))
with open(os.path.join(damaged, "saves", "vn1", "vaskdd02.obls"), "wb") as f:
    f.write(b"PK\x03\x04 not an archive")
r = run(damaged, "--campaign", "vn1", "--slot", "3")
expect_error("--campaign vn1 --slot 3 (damaged)", r,
             "error: saves/vn1/vaskdd02.obls: container: Not a zip archive\n")

r = run(plain, "--film", "frames", "--film-from", "10", "--film-to", "10")
expect_error("--film-from 10 --film-to 10", r, "error: --film: --film-to (10) must be after --film-from (10)\n", 2)

pool = folder("pool")
with open(os.path.join(pool, "vivivide.json"), "w") as f:
    json.dump({"sim": {"parameters": {"entity_pool_size": 1}}}, f)
r = run(pool)
expect_error("configured pool of 1", r, "error: sim.parameters.entity_pool_size must be in 2..=60000 (slots are u16)\n")
r = run(pool, "--pool-slots", "500")
check("--pool-slots over a configured pool of 1", windowless(r)
      and re.search(r"\n\W*entity_pool_size +500 ", r.stdout), r)

# --- The first run bakes, the next runs load ---------------------------------------------------------

install = os.path.join(top, "install")
fx = subprocess.run([fixture, install], capture_output=True, text=True)
if fx.returncode != 0:
    print("fixture failed: " + fx.stdout + fx.stderr)
    sys.exit(1)

work = folder("work")
r = run(work, "--level", "vn1:0", gamedata=install)
check("first run bakes", windowless(r) and
      "baking game data (baked/vn1/level-000.obll is not baked yet)\n  %s -> baked  (first run does everything, "
      "including music rendering — this can take a while)\n" % install in r.stdout, r)
loaded_ok("vn1:0", r, "vn1", 0)
sums = subprocess.run(["sha256sum", "--quiet", "-c", "manifest.sha256"], cwd=os.path.join(work, "baked"),
                      capture_output=True, text=True)
check("sha256sum -c manifest.sha256", sums.returncode == 0, sums)

# The headless tools take the imported levels as they are.
r = run(work, "--level", "vn2:0", "--map", "map.png", "--map-scale", "1", gamedata=install)
check("--map of an imported level", r.returncode == 0 and "baking" not in r.stdout
      and r.stdout.endswith("vn2 level 0 -> map.png (256x256)\n")
      and open(os.path.join(work, "map.png"), "rb").read(8) == b"\x89PNG\r\n\x1a\n", r)

r = run(work, "--campaign", "vn1", "--slot", "3", gamedata=install)
check("--campaign vn1 --slot 3", windowless(r) and "campaign vn1: new game (slot 3)\n" in r.stdout
      and "baking" not in r.stdout and "Derezaz · vn1 campaign\n" in r.stdout
      and not os.path.exists(os.path.join(work, "saves")), r)

for game in ("vn1uf", "vn2"):
    r = run(work, "--level", game + ":0", gamedata=install)
    loaded_ok(game + ":0 without baking", r, game, 0)
    check(game + ":0 without baking", "baking" not in r.stdout, r)

# --- Stale and broken trees (copies of the baked one) ---------------------------------------------------

baked = os.path.join(work, "baked")

stale = copy_tree(work, "stale")
rewrite_member(os.path.join(stale, "baked/vn1/level-000.obll"), "meta.json", lambda m: m.update(bake_epoch=29))
stale_reason = "baked/vn1/level-000.obll: baked as format 2 epoch 29, this build wants 2/30"
r = run(stale, "--level", "vn1:0", gamedata="")
expect_error("epoch 29 without game data", r, "error: baked data needs (re)generating (%s), %s" % (stale_reason, NO_GAMEDATA))
r = run(stale, "--level", "vn1:0", gamedata=install)
check("epoch 29 rebakes", ("baking game data (%s)\n" % stale_reason) in r.stdout, r)
loaded_ok("epoch 29 rebakes", r, "vn1", 0)

r = run(stale, "--level", "vn1:99", gamedata=install)
expect_error("vn1:99", r, "error: bake completed but the requested data is still unavailable: "
             "baked/vn1/level-099.obll is not baked yet\n", after_bake=True)

newer = copy_tree(work, "newer")
manifest_path = os.path.join(newer, "baked/assets/vn1-temperate/bundle.json")
with open(manifest_path) as f:
    bundle_json = json.load(f)
bundle_json["bake_epoch"] = 31
with open(manifest_path, "w") as f:
    json.dump(bundle_json, f)
r = run(newer, "--level", "vn1:0")
expect_error("bundle of epoch 31", r, "error: baked data needs (re)generating (bundle vn1-temperate: baked as format 1 "
             "epoch 31, this build wants 1/30), " + NO_GAMEDATA)

deleted = copy_tree(work, "deleted")
os.remove(os.path.join(deleted, "baked/assets/vn2-day/palette.bin"))
r = run(deleted, "--level", "vn1:0")
expect_error("deleted listed file", r, "error: baked data needs (re)generating (assets/vn2-day/palette.bin: listed in "
             "manifest.sha256 but missing from the baked tree), " + NO_GAMEDATA)

unlisted = copy_tree(work, "unlisted")
os.remove(os.path.join(unlisted, "baked/manifest.sha256"))
r = run(unlisted, "--level", "vn1:0")
expect_error("no manifest", r, "error: baked data needs (re)generating (baked/manifest.sha256: missing — the previous "
             "bake did not run to completion), " + NO_GAMEDATA)

# --- Finding the game data -----------------------------------------------------------------------------

empty_data = folder("empty-data")
fresh = folder("fresh")
r = run(fresh, "--level", "vn1:0", gamedata=empty_data)
expect_error("empty game data", r, "error: no game data found under %s — nothing baked. Point `gamedata` in the\n"
             "config or RUV_GAMEDATA at your original store install(s).\n" % empty_data, after_bake=True)

configured = folder("configured")
with open(os.path.join(configured, "vivivide.json"), "w") as f:
    json.dump({"gamedata": os.path.join(top, "missing")}, f)
r = run(configured, "--level", "vn1:0", gamedata=install)
expect_error("gamedata naming a missing folder", r,
             "error: baked data needs (re)generating (baked/vn1/level-000.obll is not baked yet), " + NO_GAMEDATA)

hidden = folder("hidden")
os.symlink(install, os.path.join(hidden, "gamedata"))
r = run(hidden, "--level", "vn1:0", gamedata="")
expect_error("empty RUV_GAMEDATA", r,
             "error: baked data needs (re)generating (baked/vn1/level-000.obll is not baked yet), " + NO_GAMEDATA)

outside = folder("outside")
r = run(outside, "--level", "levels/mine.obll", gamedata=install)
expect_error("missing path outside a tree", r, "error: levels/mine.obll: not found, and the path does not follow "
             "<root>/<game>/level-NNN.obll, so there is no baked tree to (re)generate for it. Try `--level vn1:0` or a "
             "path under baked/.\n")
with open(os.path.join(outside, "notes.txt"), "w") as f:
    f.write("not a level\n")
r = run(outside, "--level", "notes.txt", gamedata=install)
check("existing path outside a tree", r.returncode == 1 and r.stderr.startswith("error: notes.txt: container: ")
      and "baking" not in r.stdout, r)

# --- Roots the bake refuses ----------------------------------------------------------------------------------

# The working folder as the root: it holds gamedata/ and everything else.
here = folder("here")
os.symlink(install, os.path.join(here, "gamedata"))
r = run(here, "--level", "vn1/level-000.obll")
expect_error("root = working folder", r,
             "error: refusing to bake into .: it is the working folder or one of its parents\n")
check("root = working folder", os.path.isdir(os.path.join(here, "gamedata")), r)

# A folder that is not a baked tree (a user's games folder).
games = folder("games")
with open(os.path.join(games, "saved.txt"), "w") as f:
    f.write("keep me\n")
r = run(top, "--level", os.path.join(games, "vn1/level-000.obll"), gamedata=install)
expect_error("root not a baked tree", r, "error: refusing to bake into %s: it is not a baked tree (no manifest.sha256 "
             "or assets/)\n" % games)
check("root not a baked tree", os.path.exists(os.path.join(games, "saved.txt")), r)

# A baked-looking root that holds the game data.
holder = folder("holder")
os.makedirs(os.path.join(holder, "assets"))
shutil.copytree(install, os.path.join(holder, "install"), symlinks=True)
r = run(top, "--level", os.path.join(holder, "vn1/level-000.obll"), gamedata=os.path.join(holder, "install"))
expect_error("root holding the game data", r, "error: refusing to bake into %s: it holds the game data\n" % holder)

shutil.rmtree(top)
if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("all command lines behaved")
