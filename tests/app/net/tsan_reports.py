"""Under ThreadSanitizer (the tsan tree only): scripts/tsan_test.py fails a test on a report from any
process the test starts, a child its test kills included, and passes one whose processes report
nothing; and every test that ctest --preset tsan runs (the tests named AppNet…) goes through it.

usage: tsan_reports.py <tsan_test.py> <suppressions> <race_probe> <ctest> <build dir>
"""
import json
import os
import subprocess
import sys

launcher, suppressions, probe, ctest, build = sys.argv[1:6]
python = sys.executable
failures = []
# A test script's way with a server: started, waited for, killed, its end never read.
KILLER = ("import subprocess, sys\n"
          "p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, text=True)\n"
          "line = p.stdout.readline()\n"
          "p.kill()\n"
          "p.wait(timeout=60)\n"
          "sys.exit(0 if line.startswith('written 3') else 3)\n")

CASES = [
    # label, command under the launcher, whether its exit is to be 0, whether a report is to be shown
    ("a race in the test's own process", [probe, "race"], False, True),
    ("a race in a child the test kills", [python, "-c", KILLER, probe, "race", "wait"], False, True),
    ("the same threads under a lock", [probe, "calm"], True, False),
    ("a child under a lock, killed", [python, "-c", KILLER, probe, "calm", "wait"], True, False),
]
for label, command, passes, reported in CASES:
    done = subprocess.run([python, launcher, suppressions, "--", *command], capture_output=True, text=True,
                          timeout=120)
    text = done.stdout + done.stderr
    shown = "WARNING: ThreadSanitizer: data race" in text and "race_probe.cpp" in text
    if (done.returncode == 0) != passes or shown != reported:
        failures.append("%s: exit %d, report %s\n%s" % (label, done.returncode, "shown" if shown else "not shown",
                                                       text[-3000:]))

listed = subprocess.run([ctest, "--show-only=json-v1", "-R", "^AppNet"], cwd=build, capture_output=True, text=True,
                        timeout=120)
if listed.returncode != 0:
    failures.append("ctest --show-only: exit %d\n%s" % (listed.returncode, listed.stderr))
else:
    tests = json.loads(listed.stdout)["tests"]
    head = [python, os.path.abspath(launcher), os.path.abspath(suppressions), "--"]
    bare = [t["name"] for t in tests if t["name"] != "AppNetTsanReports" and
            [os.path.abspath(w) if os.path.isabs(w) else w for w in t.get("command", [])[:4]] != head]
    names = {t["name"] for t in tests}
    missing = {"AppNetCommandLine", "AppNetEndToEnd", "AppNetplayWindow", "AppNetServerLoopback.*"} - names
    if missing or bare:
        failures.append("of the %d tests the tsan preset runs, %s are missing and these do not go through %s: %s" %
                        (len(tests), sorted(missing), launcher, bare))

if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("tsan reports: all cases passed")
