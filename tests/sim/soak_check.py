#!/usr/bin/env python3
"""Runs the soak driver on a level (or "all"): two plain 10,000-tick runs in two processes and one
run carried through snapshots at ticks 1, 2,500 and 7,777 must print the same session-hash trail,
and its hash must equal the one committed in soak_trails.txt. A parting run is reported by the
first trail tick where it parts, with the driver's notes on what the restore left different.
Usage: soak_check.py <driver> <level|all> [--update] (--update rewrites the level's committed line)."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TRAILS = os.path.join(HERE, "soak_trails.txt")
LEVELS = ["vn1", "vn1uf", "vn2-day", "vn2-night", "vn2-cave"]
RESTORE_AT = "1,2500,7777"


def start(driver, level, *extra):
    return subprocess.Popen([driver, level, "--trail", *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(name, proc, failures):
    out, err = proc.communicate()
    trail, final = [], None
    for line in out.decode().splitlines():
        words = line.split()
        if words[0] == "trail":
            trail.append((int(words[2]), words[3]))
        else:
            final = words[1]
    if proc.returncode != 0 or final is None:
        failures.append(f"{name}: exit {proc.returncode}: {err.decode().strip()}")
    return trail, final, err.decode().strip()


def first_parting(a, b):
    for (tick, x), (_, y) in zip(a, b):
        if x != y:
            return tick
    if len(a) != len(b):
        return min(len(a), len(b)) * 100 + 100
    return None


def exact_parting(driver, level, trail_tick, extra):
    """The first tick, up to trail_tick, after which the run with `extra` parts from a plain one."""
    args = ["--ticks", str(trail_tick), "--step", "1"]
    failures = []
    plain, _, _ = finish("plain", start(driver, level, *args), failures)
    other, _, _ = finish("other", start(driver, level, *args, *extra), failures)
    return first_parting(plain, other) if not failures else None


def read_committed():
    committed = {}
    if os.path.exists(TRAILS):
        with open(TRAILS) as f:
            for line in f:
                if line.strip():
                    level, value = line.split()
                    committed[level] = value
    return committed


def main():
    driver, which = sys.argv[1], sys.argv[2]
    update = "--update" in sys.argv[3:]
    levels = LEVELS if which == "all" else [which]
    failures = []
    committed = read_committed()
    for level in levels:
        runs = [start(driver, level), start(driver, level), start(driver, level, "--restore-at", RESTORE_AT)]
        plain, again, restored = (finish(f"{level} {kind}", p, failures)
                                  for kind, p in zip(["plain", "second process", "restored"], runs))
        parted = first_parting(plain[0], again[0])
        if parted is not None:
            failures.append(f"{level}: the second process parts from the first at trail tick {parted}")
        parted = first_parting(plain[0], restored[0])
        if parted is not None:
            notes = f"\n  {restored[2]}" if restored[2] else ""
            failures.append(f"{level}: the run restored at ticks {RESTORE_AT} parts from the plain run first at "
                            f"trail tick {parted}{notes}")
            # Each restore alone, to the tick after which it parts.
            for at in RESTORE_AT.split(","):
                alone = finish(f"{level} restored at {at}", start(driver, level, "--restore-at", at), failures)
                parted = first_parting(plain[0], alone[0])
                if parted is not None:
                    exact = exact_parting(driver, level, parted, ["--restore-at", at])
                    failures.append(f"  restored at tick {at} alone: parts first after tick {exact}")
        elif restored[2]:
            failures.append(f"{level}: restore notes: {restored[2]}")
        if plain[1] is None:
            continue
        if update:
            committed[level] = plain[1]
        elif committed.get(level) != plain[1]:
            failures.append(f"{level}: trail {plain[1]}, committed {committed.get(level)} ({TRAILS})")
    if update:
        with open(TRAILS, "w") as f:
            f.writelines(f"{level} {committed[level]}\n" for level in LEVELS if level in committed)
    if failures:
        sys.exit("\n".join(failures))
    print(f"{', '.join(levels)}: two processes and a run restored at ticks {RESTORE_AT} print the same trail, "
          f"as committed")


if __name__ == "__main__":
    main()
