#!/usr/bin/env python3
"""Runs ruv-import on synthetic original data (made by the import_fixture program) and checks
every printed line, the exit codes and the files written. Usage:
    cli_check.py GROUP RUV_IMPORT IMPORT_FIXTURE
GROUP is one of usage, archive, level, unpack, scan, output, bake."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

GROUP, RUV, FIXTURE = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []

USAGE = ("ruv-import \u2014 Derezaz data importer/baker\n\n"
         "Usage:\n"
         "  ruv-import scan <dir>             recursively find and verify RNC containers\n"
         "  ruv-import unpack <file> [out]    decompress one RNC file (default: <file>.unpacked)\n"
         "  ruv-import archive <DAT> <TAB>    list a DAT/TAB archive's entries\n"
         "  ruv-import extract <DAT> <TAB> <index> <out>  extract one archive entry\n"
         "  ruv-import level <DAT> <TAB> <index>  inspect an VN1 level\n"
         "  ruv-import bake <gamedata> <out>  bake all levels into .obll packages\n")


def run(*args, cwd=None, stdout=subprocess.PIPE):
    p = subprocess.run([RUV, *args], cwd=cwd, stdout=stdout, stderr=subprocess.PIPE)
    out = p.stdout.decode('utf-8') if p.stdout is not None else None
    return p.returncode, out, p.stderr.decode('utf-8')


def check(what, got, want):
    if got != want:
        failures.append(f"{what}:\n  got  {got!r}\n  want {want!r}")


def expect(what, args, code, out=None, err=None, cwd=None):
    c, o, e = run(*args, cwd=cwd)
    check(what + " exit code", c, code)
    if out is not None:
        check(what + " stdout", o, out)
    if err is not None:
        check(what + " stderr", e, err)
    return o, e


def fixture(kind, path):
    subprocess.run([FIXTURE, kind, path], check=True)


def tree_digest(root):
    """Every file and link below root with its bytes, for before/after comparisons."""
    out = {}
    for d, dirs, files in os.walk(root):
        for name in sorted(dirs + files):
            p = os.path.join(d, name)
            rel = os.path.relpath(p, root)
            if os.path.islink(p):
                out[rel] = 'link:' + os.readlink(p)
            elif os.path.isfile(p):
                out[rel] = hashlib.sha256(open(p, 'rb').read()).hexdigest()
    return out


def raw_line(index, offset, length):
    return "  {:4}  @{:<8}  {:>8} bytes (raw)\n".format(index, offset, length)


def group_usage(tmp):
    for args in ([], ["scan"], ["Scan", tmp], ["archive", "a", "b", "c"], ["unpack"], ["unpack", "a", "b", "c"],
                 ["extract", "a", "b", "1"], ["level", "a", "b"], ["bake", tmp]):
        expect("usage " + repr(args), args, 2, out="", err=USAGE)


def group_archive(tmp):
    fixture("archive", tmp)
    small = os.path.join(tmp, "small.DAT")
    expect("archive small", ["archive", small, os.path.join(tmp, "small.TAB")], 0,
           out=raw_line(0, 0, 10) + raw_line(1, 10, 15) + "\n2 entries (2 non-empty, 0 extraction failures)\n", err="")
    dat, tab = os.path.join(tmp, "mixed.DAT"), os.path.join(tmp, "mixed.TAB")
    out, err = expect("archive mixed", ["archive", dat, tab], 1, err="")
    lines = out.split("\n")
    check("mixed raw", lines[0] + "\n", raw_line(0, 0, 40))
    check("mixed packed", lines[1], "  {:4}  @{:<8}  {:>8} -> {:>8} bytes (RNC)".format(2, 40, 298, 3000))
    check("mixed failed", lines[2].startswith("  {:4}  @{:<8}  {:>8} bytes  FAIL: packed CRC mismatch: header 0x".format(3, 338, 296)), True)
    check("mixed summary", out.endswith("\n6 entries (5 non-empty, 1 extraction failures)\n"), True)
    expect("archive bad TAB", ["archive", dat, os.path.join(tmp, "bad.TAB")], 1, out="",
           err=f"error: {dat}: TAB length 6 is not a non-zero multiple of 4\n")
    missing = os.path.join(tmp, "none.TAB")
    expect("archive missing TAB", ["archive", dat, missing], 1, out="",
           err=f"error: cannot read {missing}: No such file or directory\n")

    # extract: "+3" is entry 3's index form; bad indices and the range.
    dest = os.path.join(tmp, "entry2.bin")
    expect("extract +2", ["extract", dat, tab, "+2", dest], 0, out=f"entry 2 -> {dest} (3000 bytes)\n", err="")
    check("extract bytes", open(dest, 'rb').read(), bytes((i * 7 + 4) % 256 for i in range(3000)))
    for bad in ["-3", "3a", "", "+", "++1", "18446744073709551616"]:
        expect("extract bad index " + repr(bad), ["extract", dat, tab, bad, dest], 1, out="", err=f"error: bad index {bad}\n")
    expect("extract range", ["extract", dat, tab, "6", dest], 1, out="", err="error: index 6 out of range (0..6)\n")
    expect("extract broken", ["extract", dat, tab, "3", dest], 1, out="")
    unwritable = os.path.join(tmp, "no-dir", "x.bin")
    expect("extract unwritable", ["extract", dat, tab, "0", unwritable], 1, out="",
           err=f"error: cannot write {unwritable}: No such file or directory\n")


def group_level(tmp):
    fixture("archive", tmp)
    dat, tab = os.path.join(tmp, "mixed.DAT"), os.path.join(tmp, "mixed.TAB")
    record = open(dat, 'rb').read()[634:634 + 38812]
    words = [int.from_bytes(record[4 * i:4 * i + 4], 'little') for i in range(12)]
    raise_word = words[3] - (1 << 32) if words[3] >= 1 << 31 else words[3]
    footer = [int.from_bytes(record[38800 + 2 * i:38802 + 2 * i], 'little') for i in range(6)]
    kinds = {'active': 0, 'marker': 0, 'junk': 0}
    for i in range(1999):
        w = [int.from_bytes(record[1090 + 18 * i + 2 * k:1092 + 18 * i + 2 * k], 'little') for k in range(9)]
        if not any(w):
            continue
        if w[0] > 15 or w[1] > 255 or w[2] > 255 or w[3] > 255 or w[0] == 1:
            kinds['junk'] += 1
        elif w[0] == 0:
            kinds['marker'] += 1
        else:
            kinds['active'] += 1
    head = (f"GEN_MAP  seed={words[1]} off={words[2]} raise={raise_word} gnarl={words[4]}\n"
            f"         river={words[5]} sourc={words[6]} snlin={words[7]} snflt={words[8]}\n"
            f"         bhlin={words[9]} bhflt={words[10]} rkste={words[11]} (pre-header {words[0]})\n"
            f"footer   [{', '.join(str(f) for f in footer)}]\n")
    if any(record[48:1090]):
        head += "note: reserved block is NOT all zeros\n"
    head += f"\nentities ({kinds['active']} active, {kinds['marker']} markers, {kinds['junk']} junk slots):\n"
    out, _ = expect("level 4", ["level", dat, tab, "4"], 0, err="")
    check("level report head", out[:len(head)], head)
    tally = out[len(head):].splitlines()
    check("level tally total", sum(int(line[:6]) for line in tally), kinds['active'])
    check("level tally format", all(line[:2] == "  " and line[6:8] == "  " for line in tally), True)
    expect("level not a level", ["level", dat, tab, "+5"], 1, out="",
           err="error: entry 5: VN1 level must be 38812 bytes, got 12\n")
    expect("level range", ["level", dat, tab, "6"], 1, out="", err="error: index 6 out of range\n")
    expect("level bad index", ["level", dat, tab, "-1"], 1, out="", err="error: bad index -1\n")


def group_unpack(tmp):
    fixture("archive", tmp)
    packed = os.path.join(tmp, "packed.rnc")
    want = bytes((i * 7 + 6) % 256 for i in range(777))
    expect("unpack default", ["unpack", packed], 0, out=f"{packed} -> {packed}.unpacked (777 bytes)\n", err="")
    check("unpack default bytes", open(packed + ".unpacked", 'rb').read(), want)
    dest = os.path.join(tmp, "chosen.bin")
    expect("unpack chosen", ["unpack", packed, dest], 0, out=f"{packed} -> {dest} (777 bytes)\n", err="")
    check("unpack chosen bytes", open(dest, 'rb').read(), want)
    small = os.path.join(tmp, "small.DAT")
    expect("unpack not RNC", ["unpack", small], 1, out="", err=f"error: {small}: not an RNC container\n")
    missing = os.path.join(tmp, "missing")
    expect("unpack missing", ["unpack", missing], 1, out="", err=f"error: cannot read {missing}: No such file or directory\n")


def group_scan(tmp):
    root = os.path.join(tmp, "sc")
    fixture("scan", root)
    out, err = expect("scan", ["scan", root], 1, err="")
    lines = out.splitlines()
    check("scan ok lines", [l for l in lines if l.startswith("  OK")], [
        f"  OK     {root}/a/one.rnc  298 -> 1000 bytes (method 1)",
        f"  OK     {root}/c/disc.iso!DATA/FIRST.RNC  298 -> 2000 bytes (method 2)",
        f"  OK     {root}/c/disc.iso!DATA/SECOND.RNC  298 -> 4000 bytes (method 1)"])
    check("scan fail line", [l.split("  packed")[0] for l in lines if l.startswith("  FAIL")],
          [f"  FAIL   {root}/a/broken.rnc"])
    check("scan summary", lines[-2:], ["", "5 files scanned: 3 RNC ok, 1 RNC failed, 4 non-RNC"])
    empty = os.path.join(tmp, "empty")
    os.mkdir(empty)
    expect("scan empty", ["scan", empty], 0, out="\n0 files scanned: 0 RNC ok, 0 RNC failed, 0 non-RNC\n", err="")
    unreadable = os.path.join(tmp, "unreadable")
    os.mkdir(unreadable)
    os.symlink(os.path.join(tmp, "nowhere"), os.path.join(unreadable, "dangling"))
    expect("scan unreadable only", ["scan", unreadable], 0,
           out="\n1 files scanned: 0 RNC ok, 0 RNC failed, 0 non-RNC\n",
           err=f"  ERROR  {unreadable}/dangling (unreadable)\n")
    missing = os.path.join(tmp, "missing")
    expect("scan missing", ["scan", missing], 1, out="", err=f"error: cannot read {missing}: No such file or directory\n")


def group_output(tmp):
    """A reader that goes away ends a listing quietly; a full disk is a failure."""
    root = os.path.join(tmp, "sc")
    fixture("scan", root)
    fixture("archive", tmp)
    for args in (["scan", root], ["archive", os.path.join(tmp, "mixed.DAT"), os.path.join(tmp, "mixed.TAB")],
                 ["level", os.path.join(tmp, "mixed.DAT"), os.path.join(tmp, "mixed.TAB"), "4"]):
        p = subprocess.Popen([RUV, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.close()
        err = p.stderr.read().decode()
        check("closed pipe " + args[0], (p.wait(), "cannot write" in err), (0, False))
        with open("/dev/full", "w") as full:
            c, _, e = run(*args, stdout=full)
        check("full disk " + args[0], (c, e.endswith("error: cannot write standard output: No space left on device\n")),
              (1, True))


def group_bake(tmp):
    gd = os.path.join(tmp, "gamedata")
    fixture("install", gd)
    out = os.path.join(tmp, "baked")
    stdout, stderr = expect("bake", ["bake", gd, out], 0)
    check("bake stdout", stdout,
          "vn1 source: first (flat install)\n"
          "vn2 source: second (hard-disk portion only, no CD image)\n"
          "vn1: baking levels\u2026\n"
          "vn1: baked 2 levels\n"
          "vn1uf: baking levels\u2026\n"
          "vn1uf: baked 1 levels\n"
          "vn2: baking levels\u2026\n"
          "vn2: baked 2 levels\n"
          "vn2: skipped 1 extended-format dev leftovers (indices [1])\n"
          "vn2: baking the audio bundle (music render + CD speech rip)\u2026\n"
          f"5 packages, manifest: {out}.baking/manifest.sha256\n")
    check("bake stderr", stderr,
          "note: vn1 DATA/PAL0-0.DAT not found \u2014 skipping asset bundles\n"
          "note: vn1 DATA/SNDS0-1.DAT not found \u2014 skipping audio bundle\n"
          "note: vn1: no DATA/SCREENS/MAINMENU.DAT \u2014 skipping frontend bundle\n"
          "note: vn1-movies: no FMV streams under INTRO/ \u2014 skipping movie bundle\n"
          "note: vn2 DATA/PALD-0.DAT not found (CD catalogs missing) \u2014 skipping vn2 bundles\n"
          "note: vn2: no DATA/SCREENS/HSCREEN0.DAT \u2014 skipping world-map bundle\n"
          "note: vn2-movies: no FMV streams under INTRO/ \u2014 skipping movie bundle\n")
    manifest = open(os.path.join(out, "manifest.sha256")).read().splitlines()
    check("manifest paths", [l[66:] for l in manifest],
          ["vn1/level-000.obll", "vn1/level-002.obll", "vn1uf/level-000.obll", "vn2/level-000.obll", "vn2/level-002.obll"])
    check("sha256sum -c", subprocess.run(["sha256sum", "--quiet", "-c", "manifest.sha256"], cwd=out).returncode, 0)
    check("no leftovers", sorted(n for n in os.listdir(tmp) if n.startswith("baked")), ["baked", "baked.lock"])
    before = tree_digest(out)

    # Baking the same data again gives the same bytes.
    expect("rebake", ["bake", gd, out], 0)
    check("rebake is identical", tree_digest(out), before)

    # Nothing to bake: the tree stays as it was.
    nothing = os.path.join(tmp, "nothing")
    os.mkdir(nothing)
    expect("bake nothing", ["bake", nothing, out], 0, out=f"0 packages baked \u2014 no game data found under {nothing}\n",
           err=f"note: no VN1 data under {nothing} \u2014 skipping\nnote: no VN2 data under {nothing} \u2014 skipping\n")
    check("tree kept after nothing", tree_digest(out), before)

    # A failing bake names the member and leaves the tree as it was.
    broken = os.path.join(tmp, "broken")
    fixture("broken", broken)
    _, err = expect("bake broken", ["bake", broken, out], 1, out=None)
    check("bake broken error", err.splitlines()[-1].startswith("error: LEVELS/LEVELS.DAT level 0: packed CRC mismatch: header 0x"), True)
    check("tree kept after failure", tree_digest(out), before)
    check("no staging after failure", os.path.exists(out + ".baking"), False)

    # An overlay replaces member 0 of the first game and marks the tree.
    levels = os.path.join(gd, "overlay", "vn1", "levels")
    os.makedirs(levels)
    member2 = subprocess.run([RUV, "extract", os.path.join(gd, "first/LEVELS/LEVELS.DAT"),
                              os.path.join(gd, "first/LEVELS/LEVELS.TAB"), "2", os.path.join(levels, "lev00000.dat")],
                             capture_output=True).returncode
    check("overlay extracted", member2, 0)
    stdout, _ = expect("bake overlay", ["bake", gd, out], 0)
    check("overlay lines", [l for l in stdout.splitlines() if "OVERLAY" in l or "MODDED" in l or l.startswith("overlay")], [
        f"overlay: {gd}/overlay",
        "vn1: level 000 OVERLAY vn1/levels/lev00000.dat",
        f"MODDED bake: 1 overlay file(s) applied \u2014 not a faithful fixture ({out}.baking/MODDED)"])
    check("MODDED", open(os.path.join(out, "MODDED")).read(),
          "# MODDED bake: community-overlay files were applied (docs/MODDING.md).\n"
          "# Not a faithful fixture \u2014 goldens and conformance refuse this tree.\n"
          "# For a pristine tree, delete baked/ and rebake without gamedata/overlay/.\n"
          "vn1/level-000.obll <- vn1/levels/lev00000.dat\n")
    check("sha256sum -c after overlay", subprocess.run(["sha256sum", "--quiet", "-c", "manifest.sha256"], cwd=out).returncode, 0)
    shutil.rmtree(os.path.join(gd, "overlay"))
    expect("bake without overlay", ["bake", gd, out], 0)
    check("MODDED gone", os.path.exists(os.path.join(out, "MODDED")), False)
    check("pristine again", tree_digest(out), before)


def main():
    tmp = tempfile.mkdtemp(prefix="ruv-cli-")
    try:
        globals()["group_" + GROUP](os.path.realpath(tmp))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print(f"{GROUP}: {'ok' if not failures else str(len(failures)) + ' failures'}")
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
