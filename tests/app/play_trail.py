#!/usr/bin/env python3
"""Runs the play driver twice on one script, in two fresh folders, and checks that both runs print
the same trail: per frame the tick and the session hash, and the program's lines between (among
them one restart after the player's death). Usage: play_trail.py <play_driver>"""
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
    print("play trails agree")


if __name__ == "__main__":
    main()
