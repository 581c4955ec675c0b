#!/usr/bin/python3
"""The whole bake of a synthetic game-data tree of both games: ruv-import bake writes the levels
and all twelve bundles, sha256sum -c passes on the manifest in the baked root, the bake on one
worker and the bake on all of them give identical trees and identical output lines, and the
bundle loaders read every world and audio bundle back. A tree with one song that cannot be
rendered fails alike on one worker and on all, and leaves no tree behind.
Usage: whole_bake_check.py RUV_IMPORT WHOLE_BAKE_TOOL"""
import difflib
import os
import subprocess
import sys
import tempfile

BUNDLES = ["vn1-temperate", "vn1-arctic", "vn1-audio", "vn1-ui", "vn1-movies", "vn2-day", "vn2-night",
           "vn2-night-fog", "vn2-cave", "vn2-audio", "vn2-ui", "vn2-movies"]
LEVELS = ["vn1/level-000.obll", "vn1uf/level-000.obll", "vn2/level-000.obll"]


def run(args, **kw):
    done = subprocess.run(args, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        sys.exit("%s failed (%d):\n%s\n%s" % (" ".join(args), done.returncode, done.stdout, done.stderr))
    return done


def lines_of(done, out):
    """The output lines of a bake into `out`, with that path written {out}."""
    return [(stream, line.replace(out, "{out}")) for stream, text in (("stdout", done.stdout), ("stderr", done.stderr))
            for line in text.splitlines()]


def same_output(serial, pooled, serial_out, pooled_out):
    a, b = lines_of(serial, serial_out), lines_of(pooled, pooled_out)
    if a != b:
        diff = "\n".join(difflib.unified_diff(["%s: %s" % x for x in a], ["%s: %s" % x for x in b], "one worker",
                                               "all workers", lineterm=""))
        sys.exit("the bake on one worker and on all of them printed different lines:\n" + diff)


def check_fault(importer, tool, tmp, env, serial_env):
    """One song of the first game's music bank 0 cannot be rendered: both bakes end with the same
    error and output, and neither leaves a tree, a staging directory or a retired tree."""
    gamedata = os.path.join(tmp, "faulty")
    run([tool, "fault-tree", gamedata])
    results = []
    for name, environment in (("serial", serial_env), ("pooled", env)):
        out = os.path.join(tmp, "fault-" + name, "baked")
        done = subprocess.run([importer, "bake", gamedata, out], capture_output=True, text=True, env=environment)
        if done.returncode == 0:
            sys.exit("the bake of a tree with a bad song succeeded:\n" + done.stdout)
        if "battle.hmp: music render of" not in done.stderr:
            sys.exit("the bad song's error is missing:\n" + done.stderr)
        left = sorted(os.listdir(os.path.dirname(out)))
        if any(entry != "baked.lock" for entry in left):
            sys.exit("a failed bake left %s" % left)
        results.append((done, out))
    (serial, serial_out), (pooled, pooled_out) = results
    if serial.returncode != pooled.returncode:
        sys.exit("exit status %d on one worker, %d on all" % (serial.returncode, pooled.returncode))
    same_output(serial, pooled, serial_out, pooled_out)


def main():
    importer, tool = sys.argv[1], sys.argv[2]
    env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
    serial_env = dict(env, RUV_BAKE_THREADS="1")
    with tempfile.TemporaryDirectory() as tmp:
        gamedata = os.path.join(tmp, "gamedata")
        run([tool, "tree", gamedata])
        first, second = os.path.join(tmp, "serial", "baked"), os.path.join(tmp, "pooled", "baked")
        baked = run([importer, "bake", gamedata, first], env=serial_env)
        for bundle in BUNDLES:
            if not os.path.isfile(os.path.join(first, "assets", bundle, "bundle.json")):
                sys.exit("no bundle %s\nstdout:\n%s\nstderr:\n%s" % (bundle, baked.stdout, baked.stderr))
        present = sorted(os.listdir(os.path.join(first, "assets")))
        if present != sorted(BUNDLES):
            sys.exit("bundles %s, want %s" % (present, sorted(BUNDLES)))
        for level in LEVELS:
            if not os.path.isfile(os.path.join(first, level)):
                sys.exit("no level package %s" % level)
        for line in ("vn1: baked frontend bundle vn1-ui (", "vn1: baked movie bundle vn1-movies (",
                     "vn2: baked movie bundle vn2-movies ("):
            if line not in baked.stdout:
                sys.exit("no line %r in:\n%s" % (line, baked.stdout))
        check = run(["sha256sum", "--strict", "-c", "manifest.sha256"], cwd=first)
        listed = [line.split("  ", 1)[1] for line in open(os.path.join(first, "manifest.sha256")).read().splitlines()]
        if len(listed) != len(set(listed)):
            sys.exit("manifest lists a path twice")
        on_disk = []
        for folder, _, files in os.walk(first):
            for name in files:
                path = os.path.relpath(os.path.join(folder, name), first)
                if path not in ("manifest.sha256", "MODDED"):
                    on_disk.append(path)
        if sorted(on_disk) != sorted(listed):
            sys.exit("manifest and tree differ: %s" % sorted(set(on_disk) ^ set(listed)))
        pooled = run([importer, "bake", gamedata, second], env=env)
        run(["diff", "-r", first, second])
        same_output(baked, pooled, first, second)
        readback = run([tool, "readback", first])
        print(readback.stdout, end="")
        check_fault(importer, tool, tmp, env, serial_env)
        print("%d files baked and checked (%d lines of sha256sum, %d output lines alike)" %
              (len(listed), len(check.stdout.splitlines()), len(lines_of(baked, first))))


if __name__ == "__main__":
    main()
