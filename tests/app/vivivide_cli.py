"""Runs the built game program with a few command lines and checks exit codes and output."""
import subprocess
import sys

program = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=60)


def check(label, condition, result):
    if not condition:
        failures.append("%s: exit %d, stdout %r, stderr %r" % (label, result.returncode, result.stdout,
                                                                result.stderr[:300]))


r = run("--help")
check("--help", r.returncode == 2 and r.stdout == "" and r.stderr.startswith("usage: vivivide [--level ")
      and r.stderr.endswith("enhancements persist in vivivide.json (see src/app/config.cpp)\n")
      and r.stderr.count("\n") == 2, r)

r = run("--sky", "--bogus", "--help")
check("bad argument", r.returncode == 2 and r.stdout == "" and r.stderr == "unknown argument --bogus (try --help)\n", r)

r = run("--pool-slots", "60001")
check("bad value", r.returncode == 2 and r.stderr == "--pool-slots must be in 2..=60000 (slots are u16)\n", r)

for line in (["--level", "vn1:3", "--no-sky", "--pool-slots", "60000"], []):
    r = run(*line)
    check("valid %r" % line, r.returncode == 0 and r.stdout == "" and r.stderr.startswith("note: ")
          and r.stderr.count("\n") == 1, r)

if failures:
    print("\n".join(failures))
    sys.exit(1)
