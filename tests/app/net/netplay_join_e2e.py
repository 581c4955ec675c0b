"""Netplay end to end through the game program's own `--join`: a dedicated server (`--serve`, port 0,
a baked tree written at test time) and two players in 640 x 480 game windows on one X display
(ctest runs this under xvfb-run), all with RUV_NET_TRACE. One case per run:

  lockstep  Ann holds thrust in her focused window; both players and the server step 2,400 ticks
            and their hash trails agree at every 24th tick. Netplay keeps the authentic pace
            (24 ticks a second: the game speed is a session rule, reset to normal at the start),
            so this case takes at least 100 s.
  resync    Bob joins through a relay that alters one turn on its way to him only: his own seat's
            input of tick 100 becomes full thrust and a turn. He reports the desync at 120, asks
            the server and loads its snapshot; from the resync on his trail agrees with the
            server's again, and Ann's never parts.
  killed    Bob is killed after tick 240: the server banishes his seat, Ann's wizard is the last
            one and wins, and she plays on past the banishment, her trail agreeing with the server's
            to the end of the game. That end comes ten seconds after the victory, or sooner when
            Ann's own level end (its timer counts frames, so a fast window gets there in about two
            seconds) takes her out of the game and no seat plays any more.

The windows share a shader cache that an offscreen picture of the level fills first
(window_driver.warm_shader_cache). Every wait is bounded.

usage: netplay_join_e2e.py <vivivide> <net_play_client> <server_peers.py> lockstep|resync|killed
"""
import json
import os
import re
import socket
import struct
import subprocess
import sys
import threading

from netplay_fixture import Run

vivivide, client, peers = (os.path.abspath(p) for p in sys.argv[1:4])
case = sys.argv[4]
sys.path.insert(0, os.path.dirname(peers))
sys.path.insert(0, os.path.dirname(os.path.dirname(peers)))
from server_peers import frame  # noqa: E402
from window_driver import warm_shader_cache  # noqa: E402

PASSPHRASE = "open sesame"
ALTERED_TICK = 100
ALTERED_INPUT = {"thrust": 1.0, "raw_dx": 400}
run = Run(vivivide, client, "netplay-join-")
# Under llvmpipe the windows' frame rate bounds the pace (at most 4 ticks a frame, and each player
# at most 3 ticks ahead of the other): water reflections, a second pass over the scene, halve it.
with open(os.path.join(run.top, "vivivide.json"), "w") as f:
    json.dump({"render": {"preference": {"window_size": "640x480", "anti_aliasing": "off", "vsync": False,
                                         "reflections": False}},
               "audio": {"sound": False, "music": False}}, f)
warmed = warm_shader_cache(vivivide, run.top, run.env, "vn1:0", 120)
if warmed:
    run.failures.append(warmed)
    run.end("")


def checks(first, last):
    return range(first, last + 1, 24)


def parted(trail, served, ticks):
    return [t for t in ticks if served.get(t) is None or trail.get(t) != served.get(t)]


def join(label, address):
    return run.proc(label, [vivivide, "--join", address, "--passphrase", PASSPHRASE, "--windowed"])


def xdotool(*args):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError("xdotool %s: %s" % (" ".join(args), done.stderr))
    return done.stdout.split()


def reach(tick, seconds, *procs):
    """Waits until every one of procs printed its hash of `tick`; false (and a failure) if not."""
    for p in procs:
        if not p.wait_for(r"^(?:server|net): tick %d hash " % tick, seconds):
            run.fail("%s did not reach tick %d" % (p.label, tick), *procs)
            return False
    return True


class TurnRelay:
    """A TCP relay between one client and the server. Every byte passes unchanged, except the
    server's turn for `tick`: there the input of the client's own seat (the start's `local`) is
    replaced, for this client only."""

    def __init__(self, server_port, tick, input):
        self.server_port, self.tick, self.input = server_port, tick, input
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.local = None
        self.altered = []  # (the turn as sent, as relayed)
        self.error = None
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            joiner, _ = self.listener.accept()
            upstream = socket.create_connection(("127.0.0.1", self.server_port), timeout=60)
            for s in (joiner, upstream):
                s.settimeout(None)
            threading.Thread(target=self.pipe, args=(joiner, upstream), daemon=True).start()
            self.frames(upstream, joiner)
        except OSError as e:
            self.error = str(e)

    @staticmethod
    def pipe(source, sink):
        try:
            while chunk := source.recv(1 << 16):
                sink.sendall(chunk)
        except OSError:
            pass
        for s, how in ((sink, socket.SHUT_WR), (source, socket.SHUT_RD)):
            try:
                s.shutdown(how)
            except OSError:
                pass

    def frames(self, source, sink):
        buffer = bytearray()
        try:
            while chunk := source.recv(1 << 16):
                buffer += chunk
                while len(buffer) >= 4 and len(buffer) >= 4 + struct.unpack_from("<I", buffer)[0]:
                    n = 4 + struct.unpack_from("<I", buffer)[0]
                    sink.sendall(self.relayed(bytes(buffer[:n])))
                    del buffer[:n]
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def relayed(self, whole):
        body = whole[4:]
        if body.startswith(b'{"msg":"start"'):
            self.local = json.loads(body)["local"]
        if not body.startswith(b'{"msg":"turn"'):
            return whole
        turn = json.loads(body)
        if turn["tick"] != self.tick or self.local is None:
            return whole
        turn["inputs"][self.local] = self.input
        self.altered.append((body.decode(), json.dumps(turn, separators=(",", ":"))))
        return frame(turn)


server, address = run.serve("--passphrase", PASSPHRASE)
if server and case == "lockstep":
    ann = join("ann", address)
    bob = join("bob", address)
    if ann.wait_for(r"^net: joined .* as seat \d+ ", 60):
        try:
            window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(ann.p.pid))[0]
            xdotool("windowfocus", "--sync", window)
            xdotool("keydown", "w")
        except (RuntimeError, IndexError, subprocess.TimeoutExpired) as e:
            run.fail("ann's window could not be driven: %s" % e, ann)
    if reach(2400, 240, ann, bob, server):
        served = server.trail()
        for p in (ann, bob):
            wrong = parted(p.trail(), served, checks(0, 2400))
            if wrong:
                run.fail("%s's trail parts from the server's at %s" % (p.label, wrong[:5]), p, server)
    for p in (ann, bob):
        if re.search(r"^net: DESYNC|^netplay ended", p.text(), re.M):
            run.fail("%s left lockstep" % p.label, p)

if server and case == "resync":
    relay = TurnRelay(int(address.split(":")[1]), ALTERED_TICK, ALTERED_INPUT)
    ann = join("ann", address)
    bob = join("bob", "127.0.0.1:%d" % relay.port)
    resync = bob.wait_for(r"^net: resynced from the server at tick (\d+) ", 90)
    if len(relay.altered) != 1:
        run.fail("the relay altered %d turns (%s)" % (len(relay.altered), relay.error), bob, server)
    if not re.search(r"^net: DESYNC at tick 120: server [0-9a-f]{16}, here [0-9a-f]{16} — resyncing$",
                     bob.text(), re.M):
        run.fail("bob reported no desync at 120", bob)
    if not resync:
        run.fail("bob did not resync", bob, server)
    else:
        healed = int(resync.group(1))
        if not re.search(r"^server: seat \d+ desynced at tick 120 — resync asked$", server.text(), re.M) or \
                not re.search(r"^server: seat \d+ resynced at tick %d " % healed, server.text(), re.M):
            run.fail("the server did not send bob its state of tick %d" % healed, server)
        last = (healed // 24 + 10) * 24
        if reach(last, 60, ann, bob, server):
            served, bobs = server.trail(), bob.trail()
            before = parted(bobs, served, checks(0, 96))
            after = parted(bobs, served, [t for t in checks(0, last) if t > healed])
            if before or after or bobs.get(120) == served.get(120):
                run.fail("bob's trail parts from the server's at %s before tick 100 and at %s after the resync "
                         "at %d (tick 120: %s, the server's %s)"
                         % (before[:5], after[:5], healed, bobs.get(120), served.get(120)), bob, server)
            wrong = parted(ann.trail(), served, checks(0, last))
            if wrong or re.search(r"^net: DESYNC", ann.text(), re.M):
                run.fail("ann's trail parts from the server's at %s" % wrong[:5], ann, server)

if server and case == "killed":
    ann = join("ann", address)
    bob = join("bob", address)
    if reach(240, 90, ann, bob):
        bob.kill()
        # Ann's wizard is the last one: she has won, and the game goes on until the server ends it.
        over = server.wait_for(r"^server: game over after (\d+) ticks", 90)
        banished = re.search(r"^server: seat \d+ left \(.*\) — banished at tick (\d+)$", server.text(), re.M)
        if not banished:
            run.fail("the server did not banish bob's seat", server)
        if not over:
            run.fail("the game did not end after bob was killed", ann, server)
        elif banished:
            last = (int(over.group(1)) - 1) // 24 * 24
            # The first check after the banishment shows both went on in step without bob.
            after = (int(banished.group(1)) // 24 + 1) * 24
            # Ann may print her last checks after the server has ended the game; when her level end
            # took her out, the server may have stepped a check or two of the turns she sent ahead.
            if not ann.wait_for(r"^net: tick %d hash " % last, 30):
                last = max([t for t in ann.trail() if t <= last], default=0)
            wrong = parted(ann.trail(), server.trail(), checks(0, last))
            if wrong or last < after:
                run.fail("ann's trail to tick %d (the banishment's first check: %d) parts from the server's at %s"
                         % (last, after, wrong[:5]), ann, server)
        if not ann.wait_for(r"^net: the game is over — ", 30) or re.search(r"^netplay ended", ann.text(), re.M):
            run.fail("ann did not play on to the end of the game", ann)

run.end("netplay through --join (%s): passed" % case)
