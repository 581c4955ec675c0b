"""Netplay between two game windows on one X display (ctest runs it under xvfb-run on Mesa llvmpipe):
the game program as a dedicated server on 127.0.0.1 port 0 over a baked tree written at test time,
and two `--join` players in 640 x 480 windows without multisampling, all with RUV_NET_TRACE. The
players' hash lines agree with each other and the server's through tick 240; a stopped player makes
the other wait (one notice for the whole wait) and the game goes on after it continues; a killed player leaves the
other receiving checks; a killed server leaves it alone ("netplay ended", a lost connection or a
refused send), playing on, until Esc, Esc, Enter ends it with 0. With "host", one window hosts
(`--host`, its server in the program) and another joins it: both through tick 240 with the same
hashes. The windows share a shader cache that an offscreen picture of the level fills first
(window_driver.warm_shader_cache). Every step waits on printed lines under one deadline.

usage: netplay_window.py <vivivide> <net_play_client> [host]
"""
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from window_driver import Driver, warm_shader_cache

program = os.path.abspath(sys.argv[1])
tree_writer = os.path.abspath(sys.argv[2])
hosting = len(sys.argv) > 3 and sys.argv[3] == "host"
driver = Driver("netplay host" if hosting else "netplay", "120")
left, xdotool = driver.left, driver.xdotool
HASH = re.compile(r"^(?:server|net): tick (\d+) hash ([0-9a-f]{16})$")
procs = []


class Proc:
    """A child whose lines are followed; `wait_line` waits for the next line matching a pattern, and
    `taken` counts the lines it has read so far."""

    def __init__(self, label, args, cwd, env):
        self.label = label
        self.p = subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True)
        procs.append(self)
        self.lines = []
        self.taken = 0
        self.arrivals = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.p.stdout:
            self.lines.append(line)
            self.arrivals.put(line)
        self.arrivals.put(None)

    def wait_line(self, pattern):
        while True:
            try:
                line = self.arrivals.get(timeout=left())
            except queue.Empty:
                line = None
            if line is None:
                fail("%s: no line matching %r" % (self.label, pattern))
            self.taken += 1
            if re.search(pattern, line):
                return line

    def hashes(self):
        return {int(m.group(1)): m.group(2) for m in map(HASH.match, self.lines) if m}


def fail(message):
    for proc in procs:
        if proc.p.poll() is None:
            proc.p.kill()
            proc.p.wait()
    driver.fail(message, None, ["--- %s\n%s" % (p.label, "".join(p.lines[-60:])) for p in procs])


top = tempfile.mkdtemp(prefix="netplay-window-")
try:
    if subprocess.run([tree_writer, "tree", top], timeout=left()).returncode != 0:
        fail("the seated play tree could not be written")
    config = {"render": {"preference": {"window_size": "640x480", "anti_aliasing": "off", "vsync": False}},
              "audio": {"sound": False, "music": False}}
    with open(os.path.join(top, "vivivide.json"), "w") as f:
        json.dump(config, f)
    env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
    env.update(RUV_NET_TRACE="1", SDL_AUDIODRIVER="dummy")
    warm = warm_shader_cache(program, top, env, "vn1:0", left())
    if warm:
        fail(warm)

    if hosting:
        host = Proc("host", [program, "--host", "127.0.0.1:0", "--level", "vn1:0", "--windowed"], top, env)
        port = re.search(r":(\d+) ", host.wait_line(r"^net: hosting on 127\.0\.0\.1:\d+ as seat 1 ")).group(1)
        guest = Proc("guest", [program, "--join", "127.0.0.1:" + port, "--windowed"], top, env)
        for proc in (host, guest):
            proc.wait_line(r"^net: tick 240 hash ")
        trails = [p.hashes() for p in (host, guest)]
        parted = [t for t in range(0, 241, 24) if not trails[0].get(t) or trails[0].get(t) != trails[1].get(t)]
        if parted:
            fail("the host's and the guest's hash trails part at ticks %s" % parted)
        print("netplay window (host): all steps passed")
        sys.exit(0)

    server = Proc("server", [program, "--serve", "127.0.0.1:0", "--game", "vn1", "--level", "vn1:0"], top, env)
    port = re.search(r":(\d+) ", server.wait_line(r"^server: Derezaz on 127\.0\.0\.1:\d+ ")).group(1)
    ann = Proc("ann", [program, "--join", "127.0.0.1:" + port, "--windowed"], top, env)
    bob = Proc("bob", [program, "--join", "127.0.0.1:" + port, "--windowed"], top, env)

    # Both through tick 240, hash for hash with the server.
    for proc in (ann, bob):
        proc.wait_line(r"^net: tick 240 hash ")
    server.wait_line(r"^server: tick 240 hash ")
    checks = range(0, 241, 24)
    trails = [p.hashes() for p in (server, ann, bob)]
    parted = [t for t in checks if not trails[0].get(t) or trails[0].get(t) != trails[1].get(t) or
              trails[0].get(t) != trails[2].get(t)]
    if parted:
        fail("the hash trails part at ticks %s" % parted)

    # Bob stopped: Ann waits for him, once, and plays on when he continues.
    # One wait, one notice: Ann keeps waiting a few seconds more, frame after frame, before Bob goes
    # on. (After he continues a loaded machine may stall him again; a new wait has its own notice.)
    # Waits before the stop (a loaded machine may start Ann's game before Bob's) have had their own
    # notices: only those from the first notice of this wait on are counted.
    os.kill(bob.p.pid, signal.SIGSTOP)
    ann.wait_line(r"^netplay: waiting for the other player…$")
    notice = ann.taken - 1
    time.sleep(3)
    if sum(line.startswith("netplay: waiting") for line in ann.lines[notice:]) != 1:
        fail("the wait was announced more than once")
    os.kill(bob.p.pid, signal.SIGCONT)
    resumed_line = ann.wait_line(HASH.pattern)
    resumed = int(HASH.match(resumed_line).group(1))
    bob.wait_line(r"^net: tick %d hash " % resumed)
    if ann.hashes()[resumed] != bob.hashes()[resumed]:
        fail("after the stop the players part at tick %d" % resumed)

    # Bob killed: Ann goes on receiving the server's checks.
    bob.p.kill()
    bob.p.wait(timeout=left())
    last = max(ann.hashes())
    ann.wait_line(r"^net: tick %d hash " % (last + 48))
    served = server.wait_line(r"^server: tick %d hash " % (last + 48))
    if HASH.match(served).group(2) != ann.hashes()[last + 48]:
        fail("without bob, ann parts from the server at tick %d" % (last + 48))

    # The server killed: Ann is alone, says so once, plays on and leaves with Esc, Esc, Enter.
    server.p.kill()
    server.p.wait(timeout=left())
    ann.wait_line(r"^netplay ended: (connection lost|send): .* — the other vaskel idles$")
    windows = xdotool("search", "--sync", "--onlyvisible", "--pid", str(ann.p.pid)).split()
    xdotool("windowfocus", "--sync", windows[0])
    # The game over may have started the level-end timer, under which the first Esc already leaves:
    # the keys stop once the program has ended (its window may vanish under a key).
    for key in ("Escape", "Escape", "Return"):
        if ann.p.poll() is not None:
            break
        try:
            xdotool("key", "--window", windows[0], key)
        except RuntimeError:
            break
    try:
        code = ann.p.wait(timeout=left())
    except subprocess.TimeoutExpired:
        fail("Esc, Esc, Enter did not end the program")
    if code != 0:
        fail("ann ended with %d" % code)
    if sum(line.startswith("netplay ended") for line in ann.lines) != 1:
        fail("the end was announced more than once")
finally:
    for proc in procs:
        if proc.p.poll() is None:
            proc.p.kill()
            proc.p.wait()
    shutil.rmtree(top, ignore_errors=True)
print("netplay window: all steps passed")
