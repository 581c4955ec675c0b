"""The launcher screen in a real window on an X display (ctest runs it under xvfb-run on Mesa
llvmpipe): the game program started bare over a current baked tree written at test time, driven
with xdotool and photographed with ImageMagick's import. Every step waits on a printed line, on
xdotool's --sync or on a changed picture, under one deadline for the whole run.

usage: launcher_window.py <vivivide> <play tree fixture> start|quit
       launcher_window.py <vivivide> <whole bake tool> bake|clock
  start: the launcher's picture shows (not black, the title's gold), Tab moves the focus (the
         picture changes), Return starts the first game's campaign ("launcher: starting the vn1
         campaign" and the window's new title);
  quit:  Escape ends the program with 0;
  bake:  over a synthetic install of both games and no baked tree the window shows at once with
         every game crossed out while the program bakes (held at the sound font, a pipe that gets
         the installed font's bytes once that picture is seen); when "launcher: game data ready"
         comes the games are offered, Tab and Return start the first game's campaign, the baked root's
         manifest passes sha256sum -c and every world and audio bundle reads back;
  clock: the same bake held up at the sound font (RUV_SOUNDFONT names a pipe that nothing writes
         yet): the status line's clock moves on while every game stays crossed out and nothing
         else in the window changes; once the pipe gives an empty font the bake ends.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from PIL import ImageChops
from window_driver import Driver, difference

program = os.path.abspath(sys.argv[1])
fixture = os.path.abspath(sys.argv[2])
case = sys.argv[3]
driver = Driver(case, "120")
left, fail, xdotool, screenshot = driver.left, driver.fail, driver.xdotool, driver.screenshot


def gold_pixels(image):
    return sum(1 for p in image.getdata() if abs(p[0] - 232) < 12 and abs(p[1] - 196) < 12 and abs(p[2] - 110) < 12)


def crossed_tiles(image):
    """Which of the three game tiles are crossed out (red over the picture), at their middles in a
    640 x 480 window (the 960 x 720 reference frame at two thirds)."""
    return [image.getpixel(p)[0] > image.getpixel(p)[1] + 80 for p in ((110, 158), (320, 158), (530, 158))]


# The system fonts the bake would find by itself, in its order of search.
SYSTEM_FONTS = ("/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/FluidR3_GM.sf2",
                "/usr/share/soundfonts/default.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                "/usr/share/sounds/sf2/TimGM6mb.sf2")


def feed_font(pipe, data, release):
    """Give each reader of the pipe `data` as a whole file until `release` is set. The bake reads the
    font once per game, one reader after the other; the pause after each copy lets the reader see
    its end before the next copy's writer opens the pipe."""
    def feed():
        while not release.is_set():
            try:
                fd = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.05)
                continue
            try:
                os.set_blocking(fd, True)
                view = memoryview(data)
                while view:
                    view = view[os.write(fd, view):]
            except OSError:
                pass
            finally:
                os.close(fd)
            time.sleep(1.0)
    threading.Thread(target=feed, daemon=True).start()


def tab_then_start(window, before, proc, lines, wait_line):
    """Tab moves the focus (the picture changes from `before`); Return starts the first game's campaign."""
    xdotool("key", "--window", window, "Tab")
    moved = screenshot(window)
    while difference(before, moved) < 0.05:
        if left() <= 0.1:
            fail("Tab did not change the picture", proc, lines)
        moved = screenshot(window)
    xdotool("key", "--window", window, "Return")
    wait_line("launcher: starting the vn1 campaign")


top = tempfile.mkdtemp(prefix="launcher-window-")
try:
    config = {"render": {"preference": {"window_size": "640x480", "anti_aliasing": "off", "vsync": False,
                                        "fullscreen": False, "movies": False}},
              "audio": {"sound": False, "music": False}}
    if case in ("bake", "clock"):
        config["gamedata"] = os.path.join(top, "gamedata")
        if subprocess.run([fixture, "tree", config["gamedata"]], timeout=left()).returncode != 0:
            fail("the whole bake tool could not write the install")
    elif subprocess.run([fixture, top], timeout=left()).returncode != 0:
        fail("the play tree fixture failed")
    with open(os.path.join(top, "vivivide.json"), "w") as f:
        json.dump(config, f)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    release = threading.Event()
    if case in ("bake", "clock"):
        env["RUV_SOUNDFONT"] = os.path.join(top, "font.sf2")
        os.mkfifo(env["RUV_SOUNDFONT"])
    proc = subprocess.Popen([program], cwd=top, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines, wait_line = driver.follow(proc)

    try:
        window, first = driver.window_showing("^Derezaz$", lambda picture: gold_pixels(picture) >= 200,
                                              "the launcher's picture never showed", proc, lines)
        if case == "bake":
            # The first picture came while the bake ran (held at the font): every game crossed out.
            if crossed_tiles(first) != [True, True, True]:
                fail("while baking the tiles crossed are %s" % crossed_tiles(first), proc, lines)
            font = next((p for p in SYSTEM_FONTS if os.path.isfile(p)), None)
            if font is None:
                fail("no GM sound font installed (%s)" % ", ".join(SYSTEM_FONTS), proc, lines)
            with open(font, "rb") as f:
                feed_font(env["RUV_SOUNDFONT"], f.read(), release)
            try:
                wait_line("launcher: game data ready")
            finally:
                release.set()
            offered = screenshot(window)
            while crossed_tiles(offered) != [False, False, False]:
                if left() <= 0.1:
                    fail("after the bake the tiles stay crossed: %s" % crossed_tiles(offered), proc, lines)
                offered = screenshot(window)
            tab_then_start(window, offered, proc, lines, wait_line)
            proc.kill()
            proc.wait()
            baked = os.path.join(top, "baked")
            check = subprocess.run(["sha256sum", "--quiet", "-c", "manifest.sha256"], cwd=baked, capture_output=True,
                                   text=True, timeout=left())
            if check.returncode != 0:
                fail("sha256sum -c manifest.sha256: %s%s" % (check.stdout, check.stderr))
            back = subprocess.run([fixture, "readback", baked], capture_output=True, text=True, timeout=left())
            if back.returncode != 0 or "audio vn1-audio ok" not in back.stdout or "audio vn2-audio ok" not in back.stdout:
                fail("the bundles did not read back:\n" + back.stdout + back.stderr)
        elif case == "clock":
            # The status line (centred at 480, 406 of the reference frame, size 17) at two thirds.
            band = (100, 255, 540, 282)
            start = first
            if crossed_tiles(start) != [True, True, True]:
                fail("while baking the tiles crossed are %s" % crossed_tiles(start), proc, lines)
            while True:
                later = screenshot(window)
                if any(line.startswith("launcher: game data ready") for line in lines):
                    fail("the bake ended while the sound font was held back", proc, lines)
                moved = ImageChops.difference(start, later).getbbox()
                if moved is not None:
                    break
                if left() <= 0.1:
                    fail("the clock never moved", proc, lines)
                time.sleep(0.1)
            inside = moved[0] >= band[0] and moved[1] >= band[1] and moved[2] <= band[2] and moved[3] <= band[3]
            if not inside or crossed_tiles(later) != [True, True, True]:
                fail("while baking the picture changed in %s (status line %s), tiles crossed %s" % (
                    moved, band, crossed_tiles(later)), proc, lines)
            feed_font(env["RUV_SOUNDFONT"], b"", release)
            try:
                wait_line("launcher: game data ready")
            finally:
                release.set()
            offered = screenshot(window)
            while crossed_tiles(offered) != [False, False, False]:
                if left() <= 0.1:
                    fail("after the bake the tiles stay crossed: %s" % crossed_tiles(offered), proc, lines)
                offered = screenshot(window)
            proc.kill()
            proc.wait()
        elif case == "quit":
            xdotool("key", "--window", window, "Escape")
            try:
                code = proc.wait(timeout=left())
            except subprocess.TimeoutExpired:
                fail("Escape did not end the program", proc, lines)
            if code != 0:
                fail("exit %d" % code, None, lines)
        else:
            tab_then_start(window, first, proc, lines, wait_line)
            # The new title reaches WM_NAME (this SDL leaves _NET_WM_NAME, which xdotool reads, as it was).
            def wm_name():
                r = subprocess.run(["xprop", "-id", window, "WM_NAME"], capture_output=True, text=True, timeout=left())
                return r.stdout
            name = wm_name()
            while "vn1 campaign" not in name:
                if left() <= 0.1:
                    fail("window title %r" % name, proc, lines)
                time.sleep(0.05)
                name = wm_name()
            proc.kill()
            proc.wait()
    except (RuntimeError, subprocess.SubprocessError) as e:
        fail(str(e), proc, lines)
    print("ok (%s)" % case)
finally:
    shutil.rmtree(top, ignore_errors=True)
