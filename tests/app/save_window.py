"""A save made in the in-game menu outlives the program: the first game's campaign in a window on an
X display (ctest runs it under xvfb-run on Mesa llvmpipe) over a baked tree written at test time,
whose missing front-end art sends the campaign straight into level 0. The slot panel is clicked
where its layout puts the items, found from the panel's border in the picture.

First run: fly with W held, open the menu (P), click Save and the first slot ("Saved to slot 1
(resume)"), then end the program. The slot's archive holds save.json with a resume, campaign.bin
and an OBLS snapshot.bin. Second run: the menu's Load and the first slot resume the level at the
archive's tick and mana ("resumed slot 1 — level 0 at M% mana, tick T"), and the game goes on from
the saved place: the picture is not the one of the level's start.

usage: save_window.py <vivivide> <play tree fixture>
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from window_driver import Driver, brightness, difference

program = os.path.abspath(sys.argv[1])
fixture = os.path.abspath(sys.argv[2])
driver = Driver("save", "240")
left, fail, xdotool, screenshot = driver.left, driver.fail, driver.xdotool, driver.screenshot

WIDTH, HEIGHT = 640, 480
# The slot panel at this size (scale 1): right-aligned, 0.21 of the width, from 0.14 of the height;
# the buttons start one inset (8) below its top, the slot rows one and a half item heights below it.
PANEL_X0, PANEL_Y0, INSET = WIDTH - 0.23 * WIDTH, 0.14 * HEIGHT, 8.0
BUTTONS = ("Save", "Load", "Options")


def panel_shown(image):
    """The panel's dark background covers its first item (the sky is there without it)."""
    return max(image.getpixel((int(PANEL_X0 + 0.1 * WIDTH), int(PANEL_Y0 + 2 * INSET)))) < 90


def panel_pitch(image):
    """The item pitch of the open button page, from the panel's bottom border: the lowest grey row
    with the dark panel just above it."""
    x = int(PANEL_X0 + 0.1 * WIDTH)

    def grey(y):
        pixel = image.getpixel((x, y))
        return max(pixel) - min(pixel) < 12 and min(pixel) > 60
    rows = [y for y in range(int(PANEL_Y0) + 2, HEIGHT) if grey(y) and max(image.getpixel((x, y - 2))) < 90]
    if not rows:
        return None
    return (rows[-1] + 1 - PANEL_Y0 - 2 * INSET) / len(BUTTONS)


top = tempfile.mkdtemp(prefix="save-window-")
try:
    if subprocess.run([fixture, top, "--ui"], timeout=left()).returncode != 0:
        fail("the play tree fixture failed")
    config = {"render": {"preference": {"window_size": "%dx%d" % (WIDTH, HEIGHT), "anti_aliasing": "off",
                                        "vsync": False, "movies": False}},
              "audio": {"sound": False, "music": False}}
    with open(os.path.join(top, "vivivide.json"), "w") as f:
        json.dump(config, f)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")

    def start():
        """The campaign in a window, at level 0, with a picture that is not black."""
        proc = subprocess.Popen([program, "--campaign", "vn1", "--windowed", "--fog-distance", "6"], cwd=top, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines, wait_line = driver.follow(proc)
        wait_line("campaign: launching level 0")
        window, picture = driver.window_showing("^Derezaz", lambda shot: brightness(shot) >= 8,
                                                "every picture is black", proc, lines)
        return proc, lines, wait_line, window, picture

    def open_menu(window, proc, lines):
        """P opens the slot panel on its buttons; the item pitch read from its border."""
        xdotool("key", "--window", window, "p")
        while True:
            shot = screenshot(window)
            pitch = panel_pitch(shot)
            if panel_shown(shot) and pitch is not None and pitch >= 16:
                return pitch
            if left() <= 0.1:
                fail("the slot panel never showed", proc, lines)

    def click(window, y):
        xdotool("mousemove", "--window", window, str(int(PANEL_X0 + 0.1 * WIDTH)), str(int(y)), "click", "1")

    def button(window, pitch, name):
        click(window, PANEL_Y0 + INSET + pitch * (BUTTONS.index(name) + 0.5))

    def first_slot(window, pitch):
        click(window, PANEL_Y0 + 1.5 * pitch / 1.3 + pitch * 0.5)

    def end(proc, label, lines):
        proc.terminate()
        try:
            proc.wait(timeout=left())
        except subprocess.TimeoutExpired:
            fail(label + ": the program did not end", proc, lines)

    try:
        # First run: away from the start, then saved.
        proc, lines, wait_line, window, start_picture = start()
        xdotool("keydown", "w")
        while difference(start_picture, screenshot(window)) < 2.0:
            if left() <= 0.1:
                fail("the picture never moved with W held", proc, lines)
        xdotool("keyup", "w")
        pitch = open_menu(window, proc, lines)
        button(window, pitch, "Save")
        first_slot(window, pitch)
        saved = wait_line("Saved to slot ")
        if saved != "Saved to slot 1 (resume)\n":
            fail("save line %r" % saved, proc, lines)
        end(proc, "after the save", lines)

        archives = glob.glob(os.path.join(top, "saves", "vn1", "*.obls"))
        if len(archives) != 1:
            fail("saved archives: %r" % archives, None, lines)
        with zipfile.ZipFile(archives[0]) as z:
            names = sorted(z.namelist())
            head = json.loads(z.read("save.json"))
            snapshot = z.read("snapshot.bin") if "snapshot.bin" in names else b""
        resume = head.get("resume") or {}
        if names != ["campaign.bin", "save.json", "snapshot.bin"] or snapshot[:4] != b"OBLS" \
                or not resume.get("tick"):
            fail("archive %r, resume %r, snapshot %r" % (names, resume, snapshot[:4]), None, lines)

        # Second run: the menu's Load and the first slot.
        proc, lines, wait_line, window, fresh = start()
        pitch = open_menu(window, proc, lines)
        button(window, pitch, "Load")
        first_slot(window, pitch)
        resumed = wait_line("resumed slot ")
        expected = "resumed slot 1 — level 0 at %d%% mana, tick %d\n" % (resume.get("mana_pct", 0), resume["tick"])
        if resumed != expected:
            fail("resume line %r, expected %r" % (resumed, expected), proc, lines)
        back = screenshot(window)
        while panel_shown(back):
            if left() <= 0.1:
                fail("the slot panel stayed open after the load", proc, lines)
            back = screenshot(window)
        if difference(fresh, back) < 2.0:
            fail("after the load the picture is the level's start (difference %.3f)" % difference(fresh, back),
                 proc, lines)
        end(proc, "after the load", lines)
        errors = [line for line in lines if line.startswith("error: ") or "resume slot" in line]
        if errors:
            fail("errors: %r" % errors, None, lines)
        print("saved at tick %d, resumed at it after a restart" % resume["tick"])
    except (RuntimeError, subprocess.SubprocessError) as e:
        fail(str(e), proc, lines)
    print("ok (save)")
finally:
    shutil.rmtree(top, ignore_errors=True)
