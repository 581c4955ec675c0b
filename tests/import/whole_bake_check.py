#!/usr/bin/python3
"""The whole bake of a synthetic game-data tree of both games: ruv-import bake writes the levels
and all twelve bundles, sha256sum -c passes on the manifest in the baked root, a second bake gives
an identical tree, and the bundle loaders read every world and audio bundle back.
Usage: whole_bake_check.py RUV_IMPORT WHOLE_BAKE_TOOL"""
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


def main():
    importer, tool = sys.argv[1], sys.argv[2]
    env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
    with tempfile.TemporaryDirectory() as tmp:
        gamedata = os.path.join(tmp, "gamedata")
        run([tool, "tree", gamedata])
        first, second = os.path.join(tmp, "baked1"), os.path.join(tmp, "baked2")
        baked = run([importer, "bake", gamedata, first], env=env)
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
        run([importer, "bake", gamedata, second], env=env)
        run(["diff", "-r", first, second])
        readback = run([tool, "readback", first])
        print(readback.stdout, end="")
        print("%d files baked and checked (%d lines of sha256sum)" % (len(listed), len(check.stdout.splitlines())))


if __name__ == "__main__":
    main()
