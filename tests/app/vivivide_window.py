"""The game program in a window on an X display (ctest runs it under xvfb-run on Mesa llvmpipe):
a baked tree written at test time, `--level vn1:0` in a 640 x 480 window without multisampling,
driven with xdotool and photographed with ImageMagick's import. Every step waits on a printed
line or on xdotool's --sync, under one deadline for the whole run: each Esc and Enter that leaves a
level is sent once the program has reported (RUV_WINDOW_TRACE) the state it is meant for.

usage: vivivide_window.py <vivivide> <play tree fixture> windowed|fullscreen|record|signals|killed
  windowed:   the title, the radar zoom key, W held moves the picture more than the same span
              idle, no picture is black, and Esc, Esc, Enter ends the program with 0;
  fullscreen: Esc, Enter ends the program with 0;
  record:     a flight with W held recorded with --record, left with Esc, Esc, Enter, then
              replayed in a window with --replay: every recorded tick replays bit-exact; the take
              read back with zstd, json and base64; --replay-check passes it (exit 0) and names the
              tick where a copy with one input changed parts (exit 1);
  signals:    a recording ended by SIGINT, and another by SIGTERM, once the take's first rows have
              reached the file: the program ends with 0 and the finished take at its path passes
              --replay-check;
  killed:     a recording killed (SIGKILL) once the take's first rows have reached the file: the
              take at its path holds them, and --replay-check grades every one of them clean and
              notes that the take was not finished.
"""
import re
import json
import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time

from window_driver import Driver, brightness, difference

program = os.path.abspath(sys.argv[1])
fixture = os.path.abspath(sys.argv[2])
case = sys.argv[3]
driver = Driver(case, "240")
left, fail, xdotool, screenshot = driver.left, driver.fail, driver.xdotool, driver.screenshot


def whole_rows(path):
    """The tick rows of a take as the zstd program decodes it, finished or not: the lines after the
    header up to the first that is no whole JSON value (a row the cut went through)."""
    text = subprocess.run(["zstd", "-d", "-c", path], capture_output=True, timeout=left()).stdout
    rows = 0
    for line in text.decode("utf-8", "replace").split("\n")[1:]:
        try:
            json.loads(line)
        except ValueError:
            break
        rows += 1
    return rows


def check_take(name, env):
    return subprocess.run([program, "--replay-check", name], cwd=top, env=env, capture_output=True, text=True,
                          timeout=left())


def clean_summary(ticks):
    return "replay-check: %d tick(s) in 1 segment(s), %d graded (0 capture-skipped), %d clean; " \
           "bit-exact throughout\n" % (ticks, ticks, ticks)


def run_signal_case():
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    sends = [("s.oblr", signal.SIGINT), ("t.oblr", signal.SIGTERM)] if case == "signals" else \
        [("k.oblr", signal.SIGKILL)]
    for name, sent in sends:
        proc = subprocess.Popen([program, "--level", "vn1:0", "--windowed", "--fog-distance", "6", "--record", name],
                                cwd=top, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines, wait_line = driver.follow(proc)
        wait_line("record: %s (input" % name)
        # The first flush comes after the 32nd row.
        while whole_rows(os.path.join(top, name)) < 32:
            if proc.poll() is not None:
                fail("%s: the program ended while recording" % name, None, lines)
            if left() <= 0.1:
                fail("%s: no row reached the take" % name, proc, lines)
            time.sleep(0.1)
        proc.send_signal(sent)
        try:
            code = proc.wait(timeout=left())
        except subprocess.TimeoutExpired:
            fail("%s: the program did not end after %s" % (name, sent.name), proc, lines)
        checked = check_take(name, env)
        report = "--replay-check %s: exit %d\n%s%s" % (name, checked.returncode, checked.stdout, checked.stderr)
        if sent == signal.SIGKILL:
            # The rows that reached the file are all graded, clean; the take says it was not finished.
            rows = whole_rows(os.path.join(top, name))
            if code != -signal.SIGKILL or rows < 32:
                fail("%s: exit %d, %d rows in the take" % (name, code, rows), None, lines)
            note = "note: the take was not finished (its recording was cut short): it ends at its last whole row\n"
            if checked.returncode != 0 or clean_summary(rows) not in checked.stdout or note not in checked.stderr:
                fail(report, None, lines)
            print("%s: killed with %d row(s) in the take, all graded clean" % (name, rows))
            continue
        done = [line for line in lines if line.startswith("record: %s — " % name)]
        m = re.fullmatch(r"record: .* — ([0-9]+) tick\(s\) written\n", done[-1] if done else "")
        quitting = "note: %s: quitting (a second one ends the program at once)\n" % sent.name
        if code != 0 or not m or quitting not in lines:
            fail("%s: exit %d after %s" % (name, code, sent.name), None, lines)
        # Finished: the zstd program takes the whole frame, and the check finds every row.
        ticks = int(m.group(1))
        test = subprocess.run(["zstd", "-t", "-q", os.path.join(top, name)], capture_output=True, timeout=left())
        if test.returncode != 0 or whole_rows(os.path.join(top, name)) != ticks:
            fail("%s: the take is not finished: %r" % (name, test.stderr), None, lines)
        if checked.returncode != 0 or clean_summary(ticks) not in checked.stdout or "note: " in checked.stderr:
            fail(report, None, lines)
        print("%s: %s ended the recording with %d tick(s), finished" % (name, sent.name, ticks))


top = tempfile.mkdtemp(prefix="vivivide-window-")
try:
    if subprocess.run([fixture, top], timeout=left()).returncode != 0:
        fail("the play tree fixture failed")
    config = {"render": {"preference": {"window_size": "640x480", "anti_aliasing": "off", "vsync": False}},
              "audio": {"sound": False, "music": False}}
    with open(os.path.join(top, "vivivide.json"), "w") as f:
        json.dump(config, f)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", RUV_WINDOW_TRACE="1")
    if case in ("signals", "killed"):
        run_signal_case()
        print("ok (%s)" % case)
        sys.exit(0)
    mode = "--fullscreen" if case == "fullscreen" else "--windowed"
    # The synthetic bundle's terrain has no texture art: near fog lets the terrain take the sky's colour
    # with distance, so that the pictures show where the vaskel is.
    extra = ["--record", "t.oblr"] if case == "record" else []
    proc = subprocess.Popen([program, "--level", "vn1:0", mode, "--fog-distance", "6"] + extra, cwd=top, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines, wait_line = driver.follow(proc)

    def wait_exit(label):
        try:
            code = proc.wait(timeout=left())
        except subprocess.TimeoutExpired:
            fail(label + ": the program did not end", proc, lines)
        if code != 0:
            fail("%s: exit %d" % (label, code), None, lines)

    def wait_report(prefix, report, since, label):
        """Until the last of the program's lines from `since` on that start with `prefix` is
        `report` (a RUV_WINDOW_TRACE line)."""
        while True:
            said = [line for line in lines[since:] if line.startswith(prefix)]
            if said and said[-1] == report + "\n":
                return
            if proc.poll() is not None or left() <= 0.1:
                fail("%s: no %r" % (label, report), proc, lines)
            time.sleep(0.02)

    def leave_level(window, label):
        """Esc, Esc, Enter for a window that holds the pointer: the first Esc lets it go, the second
        asks, Enter leaves. A click takes the pointer should the window not hold it yet; each key
        waits for the state it is meant for."""
        said = [line for line in lines if line.startswith("pointer: ")]
        if not said or said[-1] != "pointer: held\n":
            xdotool("mousemove", "--window", window, "320", "240", "click", "1")
        wait_report("pointer: ", "pointer: held", 0, label + ", the click")
        since = len(lines)
        xdotool("key", "Escape")
        wait_report("pointer: ", "pointer: free", since, label + ", the first Esc")
        since = len(lines)
        xdotool("key", "Escape")
        wait_report("quit prompt: ", "quit prompt: open", since, label + ", the second Esc")
        xdotool("key", "Return")

    try:
        window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Derezaz")
        window = window.split()[0]
        title = xdotool("getwindowname", window)
        if title != "Derezaz — vn1 level 0":
            fail("window title %r" % title, proc, lines)
        xdotool("windowfocus", "--sync", window)
        if case == "fullscreen":
            # Fullscreen, the first Esc asks at once.
            since = len(lines)
            xdotool("key", "--window", window, "Escape")
            wait_report("quit prompt: ", "quit prompt: open", since, "fullscreen, the Esc")
            xdotool("key", "--window", window, "Return")
            wait_exit("Esc, Enter")
        elif case == "record":
            # Fly with W held until the picture has moved, then leave: the take is written.
            xdotool("mousemove", "--window", window, "320", "240", "click", "1")
            a = screenshot(window)
            while brightness(a) < 8:
                if left() <= 0.1:
                    fail("every picture is black", proc, lines)
                a = screenshot(window)
            xdotool("keydown", "w")
            while difference(a, screenshot(window)) < 2.0:
                if left() <= 0.1:
                    fail("the picture never moved with W held", proc, lines)
            xdotool("keyup", "w")
            leave_level(window, "recording")
            written = wait_line("record: t.oblr — ")
            m = re.fullmatch(r"record: t\.oblr — ([0-9]+) tick\(s\) written\n", written)
            if not m or int(m.group(1)) == 0:
                fail("record line %r" % written, proc, lines)
            wait_exit("recording: Esc, Esc, Enter")
            ticks = m.group(1)

            # The take as other tools read it: zstd, JSON lines, the start snapshot in base64.
            take = os.path.join(top, "t.oblr")
            text = subprocess.run(["zstd", "-d", "-c", take], capture_output=True, text=True, check=True,
                                  timeout=left()).stdout
            rows = [json.loads(line) for line in text.splitlines()]
            head = rows[0]
            sim = head["sim"]
            five = {"altitude_model", "patches", "snapshot_version", "start_obls_b64", "thrust_model"}
            # Keys in byte order; the default pool of 20000 is given, the run scalars pinned.
            if list(head) != sorted(head) or list(sim) != sorted(sim) or set(sim) != five | {"entity_pool_size",
                                                                                         "import_pin"} \
                    or sim["entity_pool_size"] != 20000:
                fail("take header %r, sim %r" % (list(head), list(sim)), None, lines)
            snapshot = subprocess.run(["base64", "-d"], input=sim["start_obls_b64"].encode(),
                                      capture_output=True, check=True, timeout=left()).stdout
            if snapshot[:4] != b"OBLS" or len(rows) - 1 != int(ticks):
                fail("take: snapshot %r, %d rows for %s ticks" % (snapshot[:4], len(rows) - 1, ticks), None, lines)

            proc = subprocess.Popen([program, "--replay", "t.oblr", "--windowed"], cwd=top, env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            lines, wait_line = driver.follow(proc)
            summary = wait_line("replay: ")
            while summary.startswith("replay: t.oblr — "):  # the take's own line comes first
                summary = wait_line("replay: ")
            expected = "replay: %s tick(s) in 1 segment(s), %s graded (0 capture-skipped), %s clean; " \
                       "bit-exact throughout\n" % (ticks, ticks, ticks)
            if summary != expected:
                fail("replay line %r, expected %r" % (summary, expected), proc, lines)
            window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Derezaz").split()[0]
            xdotool("windowfocus", "--sync", window)
            leave_level(window, "replay")
            wait_exit("replay: Esc, Esc, Enter")

            # The same take checked headless, then with the thrust of one tick turned round: row t
            # holds the state before its input, so the check parts at the tick after it.
            def check_take(name):
                return subprocess.run([program, "--replay-check", name], cwd=top, env=env, capture_output=True,
                                      text=True, timeout=left())
            checked = check_take("t.oblr")
            clean = "replay-check: %s tick(s) in 1 segment(s), %s graded (0 capture-skipped), %s clean; " \
                    "bit-exact throughout\n" % (ticks, ticks, ticks)
            if checked.returncode != 0 or clean not in checked.stdout:
                fail("--replay-check of the take: exit %d\n%s%s" % (checked.returncode, checked.stdout,
                                                                    checked.stderr))
            k = int(ticks) // 2
            if k + 1 >= int(ticks):
                fail("a take of %s tick(s) is too short to change" % ticks)
            rows[k + 1]["input"]["thrust"] = -1.0 if rows[k + 1]["input"].get("thrust", 0) > 0 else 1.0
            with open(os.path.join(top, "changed.jsonl"), "w") as f:
                f.write("".join(json.dumps(row) + "\n" for row in rows))
            changed = check_take("changed.jsonl")
            parted = "; DIVERGED since t=%d (hash)\n" % (k + 1)
            if changed.returncode != 1 or ("replay: hash desync at t=%d — " % (k + 1)) not in changed.stdout \
                    or not re.search(r"^replay-check: .*" + re.escape(parted), changed.stdout, re.M):
                fail("--replay-check with the input of t=%d changed: exit %d\n%s%s" % (
                    k, changed.returncode, changed.stdout, changed.stderr))
            print("%s tick(s) recorded, replayed and checked" % ticks)
        else:
            xdotool("key", "minus")
            zoom = wait_line("radar zoom: ")
            if zoom != "radar zoom: 160 tiles\n":
                fail("zoom line %r" % zoom, proc, lines)

            # The first frames may still be on their way: wait for a picture that is not black.
            a = screenshot(window)
            while brightness(a) < 8:
                if left() <= 0.1:
                    fail("every picture is black", proc, lines)
                a = screenshot(window)

            # The same span idle and with W held, measured between two pictures each.
            idle_start = time.monotonic()
            b = screenshot(window)
            while time.monotonic() - idle_start < 1.0:
                b = screenshot(window)
            span = time.monotonic() - idle_start
            idle = difference(a, b)
            xdotool("keydown", "w")
            held_start = time.monotonic()
            c = screenshot(window)
            d = screenshot(window)
            while time.monotonic() - held_start < span:
                d = screenshot(window)
            xdotool("keyup", "w")
            moved = difference(c, d)
            print("idle difference %.3f, W held %.3f over %.2f s" % (idle, moved, span))
            for name, picture in (("idle", a), ("idle later", b), ("held", c), ("held later", d)):
                if brightness(picture) < 8:
                    fail("the %s picture is black" % name, proc, lines)
            if not moved > idle + 1.0:
                fail("W held changed the picture by %.3f, idle by %.3f" % (moved, idle), proc, lines)

            # F3 steps the game speed without saving it; Alt+Enter twice goes fullscreen and back,
            # saving only that key. The second F3 line shows that both switches were taken.
            xdotool("key", "F3")
            speed = wait_line("game speed: ")
            if speed != "game speed: fast (4x)\n":
                fail("speed line %r" % speed, proc, lines)
            xdotool("key", "alt+Return", "alt+Return", "F3")
            speed = wait_line("game speed: ")
            if speed != "game speed: very fast (VN1 16x / VN2 8x)\n":
                fail("speed line %r" % speed, proc, lines)
            # A click grabs the pointer should the switches have freed it.
            leave_level(window, "windowed")
            wait_exit("Esc, Esc, Enter")
            config["render"]["preference"]["fullscreen"] = False
            with open(os.path.join(top, "vivivide.json")) as f:
                saved = f.read()
            if saved != json.dumps(config, indent=2, sort_keys=True, ensure_ascii=False) + "\n":
                fail("configuration after Alt+Enter: %r" % saved, None, lines)
    except (RuntimeError, subprocess.SubprocessError) as e:
        fail(str(e), proc, lines)
    print("ok (%s)" % case)
finally:
    shutil.rmtree(top, ignore_errors=True)
