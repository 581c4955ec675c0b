"""Netplay end to end on 127.0.0.1: the built game program as a dedicated server (port 0, a baked
tree written at test time) and two headless players play 2,400 ticks beside the hostile peer.
With RUV_NET_TRACE the three hash trails agree every 24th tick; a player that moves its vaskel
outside the turns after tick 40 reports the desync at 48, resyncs and agrees again. With one player
killed the other reaches 2,400; with the server killed a player ends its network side (a lost
connection, or a send refused first) and steps on alone; a seated peer that stops reading is
dropped while the other plays on. A server started with a fidelity switch refuses a player started
without it, naming it, and plays 2,400 ticks in lockstep with two players started with it. Every
wait is bounded.

usage: netplay_e2e.py <vivivide> <net_play_client> <server_peers.py>
"""
import os
import re
import sys

from netplay_fixture import Run

vivivide, client, peers = (os.path.abspath(p) for p in sys.argv[1:4])
TICKS = 2400
PASSPHRASE = "open sesame"
run = Run(vivivide, client, "netplay-e2e-")
build = run.build
fail = run.fail


def serve(env=None):
    return run.serve("--passphrase", PASSPHRASE, env=env)


def player(label, address, *extra, env=None):
    return run.proc(label, [client, "play", address, label, build, PASSPHRASE, str(TICKS), *extra], env)


def wait_last_check(server):
    """Until the server's output holds the last check before TICKS, at most 60 s: it prints each
    check before it sends the turn that carries it, so a player that reached TICKS has passed it."""
    server.wait_for(r"^server: tick %d hash " % ((TICKS - 1) // 24 * 24), 60)


# 1. Two players and the hostile peer; one player parts from the server after tick 40.
server, address = serve()
if server:
    hostile = run.proc("hostile", [sys.executable, peers, "hostile", address.split(":")[1], PASSPHRASE, build])
    ann = player("ann", address)
    bob = player("bob", address, "alter-after", "40")
    for p in (ann, bob, hostile):
        p.finish(400)
    wait_last_check(server)
    server.kill()
    served, ann_trail, bob_trail = server.trail(), ann.trail(), bob.trail()
    checks = list(range(0, TICKS, 24))
    if ann.p.returncode != 0 or "reached %d" % TICKS not in ann.text() or \
            bob.p.returncode != 0 or "reached %d" % TICKS not in bob.text():
        fail("a player did not reach %d" % TICKS, ann, bob)
    if [t for t in checks if t not in served]:
        fail("the server's trail misses checks: %s" % [t for t in checks if t not in served][:5], server)
    if [t for t in checks if ann_trail.get(t) != served.get(t)]:
        fail("ann's trail parts from the server's at %s" % [t for t in checks if ann_trail.get(t) != served.get(t)][:5],
             ann, server)
    if not re.search(r"^net: DESYNC at tick 48: server [0-9a-f]{16}, here [0-9a-f]{16} — resyncing$", bob.text(), re.M):
        fail("bob reported no desync at 48", bob)
    resync = re.search(r"^net: resynced from the server at tick (\d+) ", bob.text(), re.M)
    if not resync:
        fail("bob did not resync", bob)
    else:
        after = [t for t in checks if t > int(resync.group(1))]
        wrong = [t for t in after if bob_trail.get(t) != served.get(t)]
        if wrong or len(after) < 90 or bob_trail.get(48) == served.get(48):
            fail("bob's trail after the resync at %s parts at %s" % (resync.group(1), wrong[:5]), bob, server)
    if "hostile done" not in hostile.text():
        fail("the hostile peer did not run to its end", hostile)
    if PASSPHRASE in server.text():
        fail("the server printed the passphrase", server)

def game_past_240():
    """A server and two players whose game has passed tick 240, or Nones."""
    server, address = serve()
    if not server:
        return None, None, None
    ann = player("ann", address)
    bob = player("bob", address)
    if not ann.wait_for(r"^net: tick 240 hash ", 120):
        fail("the game did not reach tick 240", ann, bob, server)
    return server, ann, bob


# 2. One player killed: the other reaches the end.
server, ann, bob = game_past_240()
if server:
    bob.kill()
    ann.finish(300)
    server.kill()
    if ann.p.returncode != 0 or "reached %d" % TICKS not in ann.text():
        fail("ann did not reach %d without bob" % TICKS, ann, server)

# 3. The server killed: the player ends its network side and steps on alone.
server, ann, bob = game_past_240()
if server:
    server.kill()
    for p in (ann, bob):
        p.finish(300)
        if not re.search(r"^netplay ended: (connection lost|send): .* — the other vaskel idles$", p.text(), re.M) or \
                p.p.returncode != 0 or "reached %d" % TICKS not in p.text():
            fail("%s did not step on alone to %d" % (p.label, TICKS), p)

# 4. A seated player that stops reading after tick 40 and sends on (resync requests, inputs ever
# further ahead): the server drops it and the other player reaches the end.
server, address = serve()
if server:
    ann = player("ann", address)
    if not server.wait_for(r"^server: ann joined as wizard \d+ \(admin\)$", 60):
        fail("ann did not join", ann, server)
    cy = run.proc("cy", [sys.executable, peers, "stall", address.split(":")[1], "Cy", PASSPHRASE, build])
    ann.finish(300)
    cy.finish(120)
    server.wait_for(r"^server: seat \d+ left \(", 60)  # the drop, at most 60 s
    server.kill()
    if not re.search(r"^stalling at tick 40$", cy.text(), re.M):
        fail("cy did not stall", cy, server)
    if not re.search(r"^server: seat \d+ left \(", server.text(), re.M):
        fail("the server did not drop the stalled seat", server, cy)
    if ann.p.returncode != 0 or "reached %d" % TICKS not in ann.text():
        fail("ann did not reach %d beside the stalled reader" % TICKS, ann, cy, server)

# 5. Fidelity switches: the server runs with one set; a player without it is refused at its hello
# with the notice naming it, two players with it play in lockstep to the end.
switched = dict(run.env, RUV_NO_BEAM_UNLINK="")
server, address = serve(switched)
if server:
    plain = player("plain", address)
    plain.finish(120)
    refusal = ("^error: net: the server refused: this server runs with RUV_NO_BEAM_UNLINK set; "
               "start with the same switches$")
    if plain.p.returncode == 0 or not re.search(refusal, plain.text(), re.M):
        fail("the player without the server's switch was not refused at its hello", plain, server)
    ann = player("ann", address, env=switched)
    bob = player("bob", address, env=switched)
    for p in (ann, bob):
        p.finish(400)
    wait_last_check(server)
    server.kill()
    served = server.trail()
    checks = list(range(0, TICKS, 24))
    for p in (ann, bob):
        trail = p.trail()
        if p.p.returncode != 0 or "reached %d" % TICKS not in p.text() or "DESYNC" in p.text() or \
                [t for t in checks if trail.get(t) != served.get(t)]:
            fail("%s did not play in lockstep under the server's switch" % p.label, p, server)

run.end("netplay end to end: all cases passed")
