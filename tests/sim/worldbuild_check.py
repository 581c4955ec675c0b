#!/usr/bin/env python3
"""Runs the world-build driver on the synthetic level packages of every game: two processes must
print the same bytes, and each output must equal the reviewed copy committed beside this script
(worldbuild_<name>.txt). Then the world tick: a short run with the walk's per-slot labels must print
the same bytes in two processes, and the World digest after 2,000 ticks of each level must equal the
one committed in worldbuild_ticks.txt. Bad input must give an "error: " line and exit code 2.
Usage: worldbuild_check.py <fixture program> <driver program> [--update]."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LEVELS = ["vn1", "vn1uf", "vn2", "vn2-cave"]
TICKS = 2000


def run(driver, *args):
    return subprocess.run([driver, *args], capture_output=True)


def main():
    fixture, driver = sys.argv[1], sys.argv[2]
    update = "--update" in sys.argv[3:]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([fixture, tmp], check=True)
        tables = os.path.join(tmp, "tables")
        for name in LEVELS:
            level = os.path.join(tmp, name + ".obll")
            first, second = run(driver, level, tables), run(driver, level, tables)
            if first.returncode != 0:
                failures.append(f"{name}: exit {first.returncode}: {first.stderr.decode()}")
                continue
            if first.stdout != second.stdout:
                failures.append(f"{name}: two runs differ")
            expected_path = os.path.join(HERE, f"worldbuild_{name}.txt")
            if update:
                with open(expected_path, "wb") as f:
                    f.write(first.stdout)
            with open(expected_path, "rb") as f:
                if f.read() != first.stdout:
                    failures.append(f"{name}: output differs from {expected_path}:\n{first.stdout.decode()}")
        # The tick: two processes alike, and the 2,000-tick digests as committed.
        digests = []
        for name in LEVELS:
            level = os.path.join(tmp, name + ".obll")
            first = run(driver, level, tables, "--ticks", "40", "--slots")
            second = run(driver, level, tables, "--ticks", "40", "--slots")
            if first.returncode != 0 or first.stdout != second.stdout:
                failures.append(f"{name}: ticks: exit {first.returncode}, or two runs differ")
            long_run = run(driver, level, tables, "--ticks", str(TICKS))
            lines = long_run.stdout.decode().splitlines()
            if long_run.returncode != 0 or not lines or not lines[-1].startswith("digest "):
                failures.append(f"{name}: {TICKS} ticks: exit {long_run.returncode}")
                continue
            if sum(1 for line in lines if line.startswith("digest ")) != TICKS:
                failures.append(f"{name}: {TICKS} ticks: not one digest per tick")
            digests.append(f"{name} {lines[-1].split()[1]}\n")
        ticks_path = os.path.join(HERE, "worldbuild_ticks.txt")
        if update:
            with open(ticks_path, "w") as f:
                f.writelines(digests)
        with open(ticks_path) as f:
            if f.read() != "".join(digests):
                failures.append(f"tick digests differ from {ticks_path}:\n{''.join(digests)}")
        # Bad input: a missing package, a directory without tables, a truncated package.
        truncated = os.path.join(tmp, "truncated.obll")
        with open(os.path.join(tmp, "vn1.obll"), "rb") as f, open(truncated, "wb") as g:
            g.write(f.read()[:200])
        for args in ([os.path.join(tmp, "none.obll"), tables], [os.path.join(tmp, "vn1.obll"), tmp],
                     [truncated, tables], [], [os.path.join(tmp, "vn1.obll"), tables, "--ticks", "x"]):
            r = run(driver, *args)
            if r.returncode != 2 or not r.stderr.startswith(b"error: "):
                failures.append(f"bad input {args}: exit {r.returncode}, stderr {r.stderr!r}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(LEVELS)} levels built twice with the same output, as reviewed; ticked alike twice; "
          f"{TICKS}-tick digests as committed; bad input refused")


if __name__ == "__main__":
    main()
