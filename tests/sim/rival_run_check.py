#!/usr/bin/env python3
"""Checks the headless rival run of ruv_sim_rival_run (tests/sim/rival_run_driver.cpp).

events: runs 5,000 ticks with RUV_RIVAL_TRACE on and checks, in order, for rival 0: scout lines and
  its Build goal at the scouted site; its castle there; AttackWizard against the seat and a
  Fireball it owns; Home once below half life; its fall and "has died."; its respawn at its castle
  exactly T + 1 ticks after landing (T = 32 * ((255 - skill) / 8) + 32), its mail discarded for
  100 ticks after that, its hate back at 24607 and the other rival's toward it at 40927.
digest: runs it twice with --dump; both dumps must be equal byte for byte and their digest must
  be the committed one (RIVAL_RUN_DIGEST; the value agrees across g++ and clang++ at -O0 and -O2).
"""
import os
import re
import subprocess
import sys
import tempfile

TICKS = 5000
RIVAL_RUN_DIGEST = "d15c5113becd76bf"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def fields(line):
    return dict(re.findall(r"(\w+)=([^ ]+)", line))


def run_events(driver):
    env = dict(os.environ)
    env["RUV_RIVAL_TRACE"] = "1"
    out = subprocess.run([driver, str(TICKS)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, check=True).stderr
    lines = out.splitlines()
    print("%d lines" % len(lines))
    return lines


def find(lines, start, predicate, what):
    for i in range(start, len(lines)):
        if predicate(lines[i]):
            return i
    fail("not found after line %d: %s" % (start, what))


def check_events(driver):
    lines = run_events(driver)
    ev = lambda kind: (lambda l: l.startswith("EV " + kind + " "))
    rival = fields(lines[find(lines, 0, lambda l: l.startswith("EV rival ri=0 "), "rival 0")])
    wizard, skill = int(rival["wizard"]), int(rival["skill"])
    seat = int(fields(lines[find(lines, 0, ev("start"), "start")])["seat"])
    if not any(l.startswith("EV end ticks=%d" % TICKS) for l in lines):
        fail("the run did not reach %d ticks" % TICKS)

    # Scouting and Build: a scout line of the Build tick accepted the site, after refusing the
    # candidates before it (the seat's castle stands within 12288 of the rival's first corner).
    build = find(lines, 0, lambda l: ev("goal")(l) and "ri=0 " in l and "goal=Build " in l, "Build")
    site = tuple(int(v) for v in fields(lines[build])["site"].split(","))
    tick = fields(lines[build])["t"]
    scouts = [l for l in lines[:build] if l.startswith("[scout t=%s]" % tick)]
    accepted = [i for i, l in enumerate(scouts) if "cand=(%d,%d) " % site in l and "ok=true" in l]
    if not accepted:
        fail("no scout line of tick %s accepts the site %s" % (tick, site))
    if not any("ok=false" in l for l in scouts[:accepted[0]]):
        fail("no candidate was refused before the site")
    print("scout: %d lines, site %s" % (len(scouts), site))

    castle_line = find(lines, build, lambda l: ev("castle")(l) and "ri=0 " in l, "castle")
    castle = fields(lines[castle_line])
    cx, cy = int(castle["x"]), int(castle["y"])
    if abs(cx - site[0]) > 256 or abs(cy - site[1]) > 256:
        fail("castle at (%d,%d), site %s" % (cx, cy, site))
    print("castle %s at (%d,%d), tick %s" % (castle["slot"], cx, cy, castle["t"]))

    attack = find(lines, build, lambda l: ev("goal")(l) and "ri=0 " in l and "goal=AttackWizard " in l,
                  "AttackWizard")
    if int(fields(lines[attack])["t"]) < int(castle["t"]):
        fail("AttackWizard before the castle stood")
    if int(fields(lines[attack])["target"]) != seat:
        fail("AttackWizard aims at " + fields(lines[attack])["target"])
    shot = find(lines, attack, lambda l: ev("shot")(l) and "ri=0 " in l and " model=0 " in l, "Fireball")
    if int(fields(lines[shot])["owner"]) != wizard:
        fail("the Fireball is not the rival's")
    print("attack at tick %s, Fireball at tick %s" % (fields(lines[attack])["t"], fields(lines[shot])["t"]))

    home = find(lines, max(shot, castle_line), lambda l: ev("goal")(l) and "ri=0 " in l and "goal=Home " in l, "Home")
    h = fields(lines[home])
    if not int(h["life"]) < int(h["max"]) // 2:
        fail("Home at life %s of %s" % (h["life"], h["max"]))
    print("home at tick %s, life %s" % (h["t"], h["life"]))

    fall = find(lines, home, lambda l: ev("state")(l) and "ri=0 state=2 " in l, "fall")
    died = find(lines, fall, lambda l: ev("message")(l) and l.endswith(" has died."), "has died.")
    landed = find(lines, fall, lambda l: ev("state")(l) and "ri=0 state=3 " in l, "landing")
    respawn = find(lines, landed, lambda l: ev("state")(l) and "ri=0 state=1 " in l, "respawn")
    wait = 32 * ((255 - skill) // 8) + 32
    t_land, t_back = int(fields(lines[landed])["t"]), int(fields(lines[respawn])["t"])
    if t_back - t_land != wait + 1:
        fail("respawn %d ticks after landing, want %d" % (t_back - t_land, wait + 1))
    if died < landed - 1 and fields(lines[died])["t"] != fields(lines[landed])["t"]:
        fail("the death message is not posted at the landing")
    back = fields(lines[find(lines, respawn, lambda l: ev("respawn")(l) and "ri=0 " in l, "respawn row")])
    if (int(back["x"]), int(back["y"])) != (cx, cy):
        fail("respawned at (%s,%s), castle at (%d,%d)" % (back["x"], back["y"], cx, cy))
    if int(back["guard"]) != 100:
        fail("mail guard %s at the respawn" % back["guard"])
    if set(back["hate"].split(",")) != {"24607"}:
        fail("hate after respawn " + back["hate"])
    if set(back["others"].split(",")) != {"40927"}:
        fail("the other rival's hate toward it " + back["others"])
    # Pokes of 100 damage on each tick after the respawn: a tick that starts with the guard up
    # discards its mail. (The home test sets the guard to 2 while the wizard overlaps its castle,
    # which replaces the 100 at once, so the discarding lasts while it stays home and one tick more.)
    pokes = [fields(l) for l in lines if ev("poke")(l)]
    if len(pokes) < 100 or int(pokes[0]["guard"]) != 100:
        fail("pokes after the respawn: %d, first guard %s" % (len(pokes), pokes[0]["guard"] if pokes else "-"))
    for a, b in zip(pokes, pokes[1:]):
        if int(a["guard"]) > 0 and int(b["life"]) < int(a["life"]):
            fail("mail reached the wizard while its guard was up: %s -> %s" % (a, b))
    if not any(int(a["guard"]) == 0 and int(b["life"]) < int(a["life"]) for a, b in zip(pokes, pokes[1:])):
        fail("no poke ever landed")
    print("fall at %s, landing at %d, respawn at %d (wait %d + 1), guard 100, hate reset, truce 40927"
          % (fields(lines[fall])["t"], t_land, t_back, wait))


def check_digest(driver):
    digests, blobs = [], []
    with tempfile.TemporaryDirectory() as tmp:
        for run in range(2):
            path = os.path.join(tmp, "dump%d.bin" % run)
            env = dict(os.environ)
            env.pop("RUV_RIVAL_TRACE", None)
            out = subprocess.run([driver, str(TICKS), "--dump", path], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, check=True).stdout
            digests.append(out.split()[1])
            with open(path, "rb") as f:
                blobs.append(f.read())
    if blobs[0] != blobs[1]:
        fail("the two runs wrote different dumps")
    print("dump %d bytes, digest %s" % (len(blobs[0]), digests[0]))
    if digests[0] != RIVAL_RUN_DIGEST:
        fail("digest %s, committed %s" % (digests[0], RIVAL_RUN_DIGEST))


def main():
    driver, mode = sys.argv[1], sys.argv[2]
    if mode == "events":
        check_events(driver)
    else:
        check_digest(driver)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
