#!/usr/bin/env python3
"""Checks that clang accepts every translation unit of a configured build tree.

The test command builds with gcc; the fuzz and clang presets build with clang, which refuses some
code gcc takes (clang 14 lacks parts of C++20, such as a lambda naming a structured binding). This
runs the compiler of a clang-configured tree (preset clang-check) over each entry of its
compile_commands.json with -fsyntax-only: every source of src/, tests/, bench/ and fuzz/ is parsed
and its templates instantiated under the tree's flags (warnings are errors there), without code
generation, linking or a build.

    python3 scripts/clang_check.py BUILD_DIR [-j JOBS]

Exit 0 when every unit passes, 1 when clang refuses one (its diagnostics are printed), 2 when the
tree cannot be read.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

# Flags that name outputs or make dependency files: a syntax check writes nothing.
WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
ALONE = {"-c", "-MD", "-MMD"}
UNITY_INCLUDE = re.compile(r'#include "(.+)"')


def syntax_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # The compiler launcher (ccache) has nothing to cache for a run that writes no object.
    if os.path.basename(args[0]).startswith("ccache"):
        args = args[1:]
    out, skip = [args[0], "-fsyntax-only"], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in WITH_VALUE:
            skip = True
        elif arg not in ALONE:
            out.append(arg)
    return out


def unity_sources(entries):
    """The sources the unity batches of the tree include."""
    included = set()
    for entry in entries:
        if "/Unity/" not in entry["file"]:
            continue
        try:
            with open(os.path.join(entry["directory"], entry["file"]), encoding="utf-8") as f:
                for line in f:
                    match = UNITY_INCLUDE.match(line)
                    if match:
                        included.add(os.path.realpath(match.group(1)))
        except OSError:
            pass  # the check of the batch itself names it
    return included


def check(entry):
    started = time.monotonic()
    done = subprocess.run(syntax_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stdout + done.stderr, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()
    database = os.path.join(options.build_dir, "compile_commands.json")
    try:
        with open(database, encoding="utf-8") as f:
            entries = json.load(f)
    except (OSError, ValueError) as e:
        print(f"error: {database}: {e}", file=sys.stderr)
        return 2
    build_dir = os.path.realpath(options.build_dir)
    todo, generated, batched = [], 0, unity_sources(entries)
    for entry in entries:
        path = os.path.join(entry["directory"], entry["file"])
        # A source the build generates (the embedded shaders) exists only once the tree is built;
        # it is data, not code anybody wrote.
        if not os.path.exists(path) and os.path.realpath(path).startswith(build_dir + os.sep):
            generated += 1
            continue
        # A source that two programs compile (one of them in a batch) is checked once, in the batch.
        if os.path.realpath(path) in batched:
            continue
        todo.append(entry)
    if not todo:
        print(f"error: {database}: no translation unit to check", file=sys.stderr)
        return 2
    # The longest units first, so that the last ones to finish are short: the sources of unity
    # batches and tests before the rest.
    todo.sort(key=lambda e: ("/Unity/" not in e["file"], "/tests/" not in e["file"], e["file"]))
    started = time.monotonic()
    refused = []
    with concurrent.futures.ThreadPoolExecutor(max(1, options.jobs)) as pool:
        for path, code, text, _ in pool.map(check, todo):
            if code != 0:
                refused.append(path)
                sys.stderr.write(text)
    elapsed = time.monotonic() - started
    compiler = os.path.basename(syntax_command(todo[0])[0])
    if refused:
        for path in refused:
            print(f"error: {compiler} refuses {path}", file=sys.stderr)
        print(f"error: {len(refused)} of {len(todo)} translation units refused by {compiler}", file=sys.stderr)
        return 1
    note = f" ({generated} generated left out)" if generated else ""
    print(f"note: {compiler} accepts all {len(todo)} translation units{note} in {elapsed:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
