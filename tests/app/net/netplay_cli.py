"""The game program's netplay command line as a user meets it: the exact refusals and exit codes
of --serve, --host and --join, a port already in use, the dedicated server's first line, and the
hosting line of --host. Each run in a fresh working folder; every run bounded in time.

usage: netplay_cli.py <vivivide>
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

program = os.path.abspath(sys.argv[1])
failures = []
top = tempfile.mkdtemp(prefix="netplay-cli-")
REFUSAL = ("error: netplay is a single --level session: no --campaign, --replay, --record, --film, "
           "--set-spellbook or headless modes\n")


def env():
    e = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
    e["SDL_AUDIODRIVER"] = "dummy"
    return e


def folder():
    return tempfile.mkdtemp(dir=top)


def run(*args, timeout=120):
    return subprocess.run([program, *args], cwd=folder(), env=env(), capture_output=True, text=True, timeout=timeout)


def stderr_of(result):
    return "".join(line for line in result.stderr.splitlines(True)
                   if not line.startswith("config: wrote defaults baseline "))


def expect(label, result, text, code):
    if result.returncode != code or stderr_of(result) != text:
        failures.append("%s: exit %d (want %d)\n--- want stderr\n%s--- stderr\n%s--- stdout\n%s" %
                        (label, result.returncode, code, text, stderr_of(result), result.stdout[-2000:]))


busy = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
busy.bind(("127.0.0.1", 0))
busy.listen(1)
busy_address = "127.0.0.1:%d" % busy.getsockname()[1]

# The dedicated server's refusals.
expect("serve without --game", run("--serve"),
       "error: --serve needs --game vn1|vn1uf|vn2 (the one game its sessions play)\n", 2)
expect("serve with another game's level", run("--serve", "127.0.0.1:0", "--game", "vn1", "--level",
                                              "baked/vn2/level-003.obll"),
       "error: --serve: baked/vn2/level-003.obll is not a Derezaz level\n", 2)
expect("serve with a level in no game folder", run("--serve", "--game", "vn1uf", "--level", "level-003.obll"),
       "error: --serve: level-003.obll is not a Derezaz: Vuradirar level\n", 2)
expect("serve with a level outside the baked tree",
       run("--serve", "--game", "vn1", "--level", "/home/user/Documents/vn1/level-000.obll"),
       "error: --serve: level /home/user/Documents/vn1/level-000.obll is not a baked level of Derezaz\n", 2)
expect("serve on a busy port", run("--serve", busy_address, "--game", "vn2"),
       "error: net: bind %s: Address already in use\n" % busy_address, 1)

# The dedicated server runs until it is ended: its first line names the game and the bound port.
serve = subprocess.Popen([program, "--serve", "127.0.0.1:0", "--game", "vn2"], cwd=folder(), env=env(),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
try:
    line = serve.stderr.readline()
    while line.startswith("config: wrote defaults baseline "):
        line = serve.stderr.readline()
    if not re.fullmatch(r"server: Derezaz 2 on 127\.0\.0\.1:[1-9][0-9]* — the first player in is the admin\n", line):
        failures.append("serve's first line: %r" % line)
    else:
        port = int(line.split(":")[2].split(" ")[0])
        with socket.create_connection(("127.0.0.1", port), timeout=10):
            pass
    if serve.poll() is not None:
        failures.append("serve ended by itself with %d" % serve.returncode)
finally:
    serve.kill()
    serve.wait(timeout=30)

# --host's refusals, before any server starts.
expect("host without --level", run("--host", "127.0.0.1:0"), "error: --host needs a --level\n", 1)
expect("host with a level in no game folder", run("--host", "127.0.0.1:0", "--level", "x.obll"),
       "error: --host: x.obll is no baked level of a game\n", 1)
expect("host with another game's level",
       run("--host", "127.0.0.1:0", "--level", "vn2:1", "--game", "vn1"),
       "error: --host: baked/vn2/level-001.obll is not a Derezaz level\n", 1)
expect("host with a level outside the baked tree",
       run("--host", "127.0.0.1:0", "--level", "/tmp/vn1/level-001.obll"),
       "error: --host: level /tmp/vn1/level-001.obll is not a baked level of Derezaz\n", 1)
expect("host on a busy port", run("--host", busy_address, "--level", "vn1:1"),
       "error: net: bind %s: Address already in use\n" % busy_address, 1)
for extra in (["--film", "film"], ["--set-spellbook", "1"], ["--map", "map.png"], ["--record", "take.oblr"]):
    expect("host with " + extra[0], run("--host", "127.0.0.1:0", "--level", "vn1:1", *extra), REFUSAL, 1)
    expect("join with " + extra[0], run("--join", "127.0.0.1:1", *extra), REFUSAL, 1)

# --host starts its server, tells which seat it flies and waits in the lobby for --join.
host = subprocess.Popen([program, "--host", "127.0.0.1:0", "--level", "vn1:1", "--seat", "3", "--passphrase",
                         "open-sesame"], cwd=folder(), env=env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        text=True)
try:
    line = host.stdout.readline()
    while line.startswith("config: "):
        line = host.stdout.readline()
    hosting = re.fullmatch(r"net: hosting on 127\.0\.0\.1:([1-9][0-9]*) as seat 3 — waiting for --join\n", line)
    if not hosting:
        failures.append("host's hosting line: %r" % line)
    else:
        with socket.create_connection(("127.0.0.1", int(hosting.group(1))), timeout=10):
            pass
    if host.poll() is not None:
        failures.append("host ended by itself with %d" % host.returncode)
finally:
    host.kill()
    out, err = host.communicate(timeout=30)
if hosting and "server: listening on 127.0.0.1:%s\n" % hosting.group(1) not in err:
    failures.append("host's server line:\n" + err)
if "open-sesame" in out + err:
    failures.append("the passphrase was printed")

busy.close()
shutil.rmtree(top, ignore_errors=True)
if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("netplay command line: all cases passed")
