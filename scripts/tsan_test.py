#!/usr/bin/env python3
"""Runs one test of the ThreadSanitizer tree (preset tsan) so that it fails on any report.

ThreadSanitizer prints its reports to the standard error of the process that found the race, and
a process only ends with its exit code (66) when it exits by itself: the script tests kill the
servers, hosts and players they start, and read only the lines they wait for. This runs the test's
command with the suppressions of scripts/tsan.supp and each process's reports written to a folder
of the run's own (TSAN_OPTIONS log_path, which every child inherits), and fails when any process
wrote one: what the suppressions do not cover is all that reaches a file.

    python3 scripts/tsan_test.py SUPPRESSIONS -- COMMAND [ARGUMENT...]

Exit: the command's own code when it failed, else 1 when a report was written (each is printed
either way), else 0; 2 when the arguments are wrong.
"""
import os
import shutil
import subprocess
import sys
import tempfile


USAGE = "usage: tsan_test.py SUPPRESSIONS -- COMMAND [ARGUMENT...]"


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(USAGE, file=sys.stderr)
        return 2
    suppressions, command = os.path.abspath(sys.argv[1]), sys.argv[3:]
    if not os.path.isfile(suppressions):
        print(f"error: {suppressions}: no such suppressions file", file=sys.stderr)
        return 2
    reports = tempfile.mkdtemp(prefix="tsan-reports-")
    try:
        env = dict(os.environ)
        # Later options win: the run's own folder and suppressions come last.
        options = [o for o in env.get("TSAN_OPTIONS", "").split(":") if o]
        options += [f"suppressions={suppressions}", f"log_path={os.path.join(reports, 'report')}"]
        env["TSAN_OPTIONS"] = ":".join(options)
        code = subprocess.run(command, env=env).returncode
        written = sorted(f for f in os.listdir(reports) if os.path.getsize(os.path.join(reports, f)) > 0)
        for name in written:
            pid = name.rpartition(".")[2]
            with open(os.path.join(reports, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            sys.stdout.flush()
            print(f"--- ThreadSanitizer in process {pid}:\n{text}", file=sys.stderr)
        if written:
            print(f"error: ThreadSanitizer reported in {len(written)} of the processes this test ran",
                  file=sys.stderr)
        if code != 0:
            return code if code > 0 else 128 - code
        return 1 if written else 0
    finally:
        shutil.rmtree(reports, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
