"""Runs copies of the two launcher programs, placed in a folder beside a stand-in game program
that records its arguments (as bytes) and working folder and exits with 2: which folder the game
program runs in, the arguments it gets, the exit code handed back, and the launcher's own
failures.

usage: launcher_cli.py <derezaz_1> <derezaz_vuradirar>
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

launchers = {"vn1": os.path.abspath(sys.argv[1]), "vn1uf": os.path.abspath(sys.argv[2])}
failures = []
top = os.path.realpath(tempfile.mkdtemp(prefix="ruv-launcher-"))
bin_dir = os.path.join(top, "bin")
os.makedirs(bin_dir)
record = os.path.join(top, "record.json")
game_program = os.path.join(bin_dir, "vivivide")

STAND_IN = """#!%s
import json, os, signal, sys
args = [os.fsencode(a).hex() for a in sys.argv]
with open(%r, "w") as f:
    json.dump({"argv": args, "cwd": os.getcwd()}, f)
if "--die-by-sigkill" in sys.argv:
    os.kill(os.getpid(), signal.SIGKILL)
sys.exit(2)
""" % (sys.executable, record)


def install_stand_in(mode=0o755):
    with open(game_program, "w") as f:
        f.write(STAND_IN)
    os.chmod(game_program, mode)


for game, path in launchers.items():
    shutil.copy2(path, os.path.join(bin_dir, os.path.basename(path)))
install_stand_in()


def launcher(game):
    return os.path.join(bin_dir, os.path.basename(launchers[game]))


def run(game, cwd, args=(), stdin=b"", shell_prefix=None):
    if os.path.exists(record):
        os.remove(record)
    command = [launcher(game), *args]
    if shell_prefix is not None:
        command = ["sh", "-c", shell_prefix + ' && exec "$0" "$@"', *command]
    result = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=60)
    seen = None
    if os.path.exists(record):
        with open(record) as f:
            seen = json.load(f)
        seen["argv"] = [bytes.fromhex(a) for a in seen["argv"]]
    return result, seen


def check(label, condition, result, seen=None):
    if not condition:
        failures.append("%s: exit %d\n--- stdout\n%r\n--- stderr\n%r\n--- game program saw\n%r" %
                        (label, result.returncode, result.stdout, result.stderr, seen))


def folder(name, entries=()):
    path = os.path.join(top, name)
    os.makedirs(path)
    for kind, entry in entries:
        target = os.path.join(path, entry)
        if kind == "dir":
            os.makedirs(target)
        elif kind == "file":
            with open(target, "w") as f:
                f.write("{}\n")
        elif kind == "link-to-dir":
            os.makedirs(target + ".real")
            os.symlink(target + ".real", target)
        elif kind == "link-to-file":
            with open(target + ".real", "w") as f:
                f.write("{}\n")
            os.symlink(target + ".real", target)
    return path


# --- Which folder the game program runs in ------------------------------------------------------

roots = [
    ("gamedata directory", [("dir", "gamedata")], True),
    ("baked directory", [("dir", "baked")], True),
    ("vivivide.json file", [("file", "vivivide.json")], True),
    ("baked as a plain file", [("file", "baked")], False),
    ("baked as a link to a directory", [("link-to-dir", "baked")], False),
    ("gamedata as a link to a directory", [("link-to-dir", "gamedata")], False),
    ("vivivide.json as a link", [("link-to-file", "vivivide.json")], False),
    ("vivivide.json as a directory", [("dir", "vivivide.json")], False),
    ("a plain file baked beside a vivivide.json", [("file", "baked"), ("file", "vivivide.json")], True),
    ("nothing", [], False),
]
for i, (label, entries, is_root) in enumerate(roots):
    cwd = folder("root-%d" % i, entries)
    result, seen = run("vn1", cwd)
    expected_cwd = cwd if is_root else bin_dir
    check(label, result.returncode == 2 and result.stdout == b"" and result.stderr == b"" and seen is not None
          and seen["cwd"] == expected_cwd and seen["argv"] == [game_program.encode(), b"--campaign", b"vn1"],
          result, seen)

# A working folder that no longer exists: the launcher's own folder.
gone = folder("gone")
result, seen = run("vn1", gone, shell_prefix="cd %s && rmdir %s" % (gone, gone))
check("removed working folder", result.returncode == 2 and seen is not None and seen["cwd"] == bin_dir, result, seen)

# --- Arguments and exit codes --------------------------------------------------------------------

args = [b"--slot", b"3", b"two words", b"", b"caf\xc3\xa9", b"\xff\xfe not text", b"--new-game"]
plain = folder("plain")
result, seen = run("vn1uf", plain, args)
check("arguments passed on unchanged", result.returncode == 2 and seen is not None
      and seen["argv"] == [game_program.encode(), b"--campaign", b"vn1uf", *args]
      and result.stdout == b"" and result.stderr == b"", result, seen)

result, seen = run("vn1", plain, [b"--die-by-sigkill"])
check("a child killed by SIGKILL", result.returncode == 128 + signal.SIGKILL and seen is not None
      and result.stderr == b"", result, seen)

# --- The launcher's own failures -------------------------------------------------------------------

os.chmod(game_program, 0o644)
result, seen = run("vn1", plain, stdin=b"\n")
check("game program not executable", result.returncode == 1 and seen is None and result.stderr ==
      ("vivivide launcher: failed to launch %s: Permission denied\npress Enter to close\n" % game_program).encode(),
      result, seen)

os.remove(game_program)
for game in ("vn1", "vn1uf"):
    for stdin in (b"\n", b""):  # Enter, or the end of input
        result, seen = run(game, plain, stdin=stdin)
        check("no game program (%s, stdin %r)" % (game, stdin), result.returncode == 1 and result.stdout == b""
              and result.stderr == ("vivivide launcher: %s not found — this launcher must sit in the same folder as "
                                    "the vivivide binary it starts\npress Enter to close\n" % game_program).encode(),
              result, seen)

shutil.rmtree(top)
if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("both launchers behaved")
