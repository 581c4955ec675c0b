#!/usr/bin/env python3
"""Runs the play driver twice on one script, in two fresh folders, and checks that both runs print
the same trail: per frame the tick and the session hash, and the program's lines between (among
them one restart after the player's death). Then a game saved to a slot by one run is resumed by
another, which must go on with the saving run's hashes. Usage: play_trail.py <play_driver>"""
import re
import subprocess
import sys
import tempfile


def run(driver, game, seed):
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([driver, folder, "--game", game, "--seed", str(seed), "--frames", "260"],
                              capture_output=True, timeout=600)
        if done.returncode != 0:
            sys.exit("play_driver exited %d: %s" % (done.returncode, done.stderr.decode(errors="replace")))
        return done.stdout.decode()


def main():
    driver = sys.argv[1]
    for game, seed in (("vn1", 7), ("vn2", 11)):
        first = run(driver, game, seed)
        second = run(driver, game, seed)
        if first != second:
            a, b = first.splitlines(), second.splitlines()
            for i, (x, y) in enumerate(zip(a, b)):
                if x != y:
                    sys.exit("%s: the runs part at line %d:\n  %s\n  %s" % (game, i, x, y))
            sys.exit("%s: the runs differ in length (%d, %d lines)" % (game, len(a), len(b)))
        frames = [l for l in first.splitlines() if l.startswith("frame ")]
        if len(frames) != 260:
            sys.exit("%s: %d frame lines" % (game, len(frames)))
        if first.count("level restarted (died without a castle)\n") != 1:
            sys.exit("%s: expected one restart after the death:\n%s" % (game, first))
        hashes = {l.split()[-1] for l in frames}
        if len(hashes) < 100:
            sys.exit("%s: only %d distinct hashes" % (game, len(hashes)))
        ticks = [int(l.split()[6]) for l in frames]
        if max(ticks) < 100:
            sys.exit("%s: the session reached only tick %d" % (game, max(ticks)))
    save_and_resume(driver)
    print("play trails agree")


def save_and_resume(driver):
    """The level whose rival starts with a castle site still to finish, in a pool of six slots that
    leaves no room for the site's painter (so the site stays unfinished and the pool refuses an
    allocation every tick), saved mid-game by one process and resumed by another over the same
    folder: the resumed session runs the saving session's trail hash for hash."""
    trail = 300
    with tempfile.TemporaryDirectory() as folder:
        def run(*args):
            done = subprocess.run([driver, folder, "--level", "1", "--pool", "6", "--trail", str(trail), *args],
                                  capture_output=True, timeout=600)
            if done.returncode != 0:
                sys.exit("play_driver %s exited %d: %s" % (" ".join(args), done.returncode,
                                                           done.stderr.decode(errors="replace")))
            return done.stdout.decode()
        saving = run("--save-at", "40", "--seed", "5")
        resuming = run("--resume")

    def from_the_save(text):
        lines = text.splitlines()
        starts = [i for i, line in enumerate(lines) if line.startswith("rival castle: ")]
        if not starts:
            sys.exit("no rival castle line:\n" + text)
        return lines[starts[0]:]
    saved, resumed = from_the_save(saving), from_the_save(resuming)
    if not re.fullmatch(r"rival castle: wizard 1 slot [1-9]\d* level 0, pool refusals [1-9]\d*", saved[0]):
        sys.exit("the rival's site is not unfinished at the save: " + saved[0])
    if not re.search(r"^resumed slot 1 — level 1 at \d+% mana, tick [1-9]\d*$", resuming, re.M):
        sys.exit("no resume line:\n" + resuming)
    if len([line for line in saved if line.startswith("trail tick ")]) != trail:
        sys.exit("the saving run's trail is %d lines" % len(saved))
    for i, (x, y) in enumerate(zip(saved, resumed)):
        if x != y:
            sys.exit("the resumed run parts from the saved one at line %d:\n  %s\n  %s" % (i, x, y))
    if len(saved) != len(resumed):
        sys.exit("the resumed trail is %d lines, the saved %d" % (len(resumed), len(saved)))


if __name__ == "__main__":
    main()
