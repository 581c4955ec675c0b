#!/usr/bin/env python3
"""Checks that clang accepts every translation unit of configured build trees.

The test command builds with gcc; the fuzz and clang presets build with clang, which refuses some
code gcc takes (clang 14 lacks parts of C++20, such as a lambda naming a structured binding). This
runs the compiler of a clang-configured tree (preset clang-check) over each entry of its
compile_commands.json with -fsyntax-only: every source of src/, tests/, bench/ and fuzz/ is parsed
and its templates instantiated under the tree's flags (warnings are errors there), without code
generation, linking or a build.

    python3 scripts/clang_check.py BUILD_DIR [MORE_BUILD_DIRS...] [-j JOBS]

A unit's shape is the sources it compiles (a unity batch's, or its one file) and the flags that give
them their meaning: defines, undefines, forced includes and the language standard. A tree after
the first adds the units of shapes the trees before it lack: the fuzz preset's tree (preset
fuzz-check, the clang-check tree's build type) adds each fuzz harness on its own, through its
libFuzzer entry, while its libraries, the same batches under the same defines, are checked once.
Within a tree, a source that one program compiles in a unity batch and another on its own is
checked once, in the batch, when both give it the same defines (gcc's build of the tree compiles
it on its own as well), and on its own under any other defines.

Exit 0 when every unit passes, 1 when clang refuses one (its diagnostics are printed), 2 when a tree
cannot be read or lacks a unity batch its compile commands name.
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
# The flags that change what a source means, with their values: its defines and undefines, forced
# includes and language standard (include paths only say where the same headers are found).
MEANING_WITH_VALUE = {"-D", "-U", "-include", "-imacros"}
MEANING_JOINED = ("-D", "-U", "-std=")
UNITY_INCLUDE = re.compile(r'#include "(.+)"')


class TreeError(Exception):
    pass


def arguments(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # The compiler launcher (ccache) has nothing to cache for a run that writes no object.
    if os.path.basename(args[0]).startswith("ccache"):
        args = args[1:]
    return args


def syntax_command(entry):
    args = arguments(entry)
    out, skip = [args[0], "-fsyntax-only"], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in WITH_VALUE:
            skip = True
        elif arg not in ALONE:
            out.append(arg)
    return out


def meaning_flags(entry):
    """The defines, undefines, forced includes and language standard of the entry's compile, each
    once, sorted."""
    args, flags, k = arguments(entry), [], 1
    while k < len(args):
        arg = args[k]
        if arg in MEANING_WITH_VALUE and k + 1 < len(args):
            flags.append(arg + args[k + 1])
            k += 1
        elif arg.startswith(MEANING_JOINED):
            flags.append(arg)
        k += 1
    return tuple(sorted(set(flags)))


def source_path(entry):
    return os.path.realpath(os.path.join(entry["directory"], entry["file"]))


def is_batch(entry):
    return "/Unity/" in entry["file"]


def batch_sources(entry):
    """The sources a unity batch includes, in its order; TreeError when the batch is missing."""
    path = source_path(entry)
    try:
        with open(path, encoding="utf-8") as f:
            return tuple(os.path.realpath(os.path.join(os.path.dirname(path), m.group(1)))
                         for m in map(UNITY_INCLUDE.match, f) if m)
    except OSError as e:
        raise TreeError(f"error: {path}: the unity batch cannot be read ({e.strerror}); configure the tree again")


def read_tree(build_dir):
    database = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(database, encoding="utf-8") as f:
            entries = json.load(f)
    except (OSError, ValueError) as e:
        raise TreeError(f"error: {database}: {e}")
    if not isinstance(entries, list) or not entries:
        raise TreeError(f"error: {database}: no translation unit to check")
    return entries


def units_of(build_dir, entries, compiled_before):
    """The entries of one tree to check and the counts of those left out, by reason. A unit's shape
    is the sources it compiles with the flags that give them their meaning; `compiled_before` holds
    the shapes of the trees checked before, and gets this tree's."""
    root = os.path.realpath(build_dir) + os.sep
    units, generated, alike, elsewhere = [], 0, 0, 0
    batched = set()  # (source, flags) of each source a batch includes
    shapes = []
    for entry in entries:
        flags = meaning_flags(entry)
        if is_batch(entry):
            sources = batch_sources(entry)
            batched.update((source, flags) for source in sources)
        else:
            path = source_path(entry)
            # A source the build generates (the embedded shaders) exists only once the tree is
            # built; it is data, not code anybody wrote.
            if not os.path.exists(path) and path.startswith(root):
                generated += 1
                continue
            sources = (path,)
        shapes.append((entry, (sources, flags)))
    for entry, shape in shapes:
        sources, flags = shape
        if shape in compiled_before:
            elsewhere += 1
        elif not is_batch(entry) and (sources[0], flags) in batched:
            # The test command's gcc build compiles it on its own too.
            alike += 1
        else:
            units.append(entry)
    compiled_before.update(shape for _, shape in shapes)
    return units, generated, alike, elsewhere


def check(entry):
    started = time.monotonic()
    done = subprocess.run(syntax_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stdout + done.stderr, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dirs", nargs="+", metavar="build_dir")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()
    todo, generated, alike, elsewhere, compiled = [], 0, 0, 0, set()
    try:
        for build_dir in options.build_dirs:
            units, g, a, e = units_of(build_dir, read_tree(build_dir), compiled)
            todo += units
            generated, alike, elsewhere = generated + g, alike + a, elsewhere + e
    except TreeError as e:
        print(e, file=sys.stderr)
        return 2
    if not todo:
        print("error: no translation unit to check in %s" % ", ".join(options.build_dirs), file=sys.stderr)
        return 2
    # The longest units first, so that the last ones to finish are short: the unity batches and
    # tests before the rest.
    todo.sort(key=lambda e: (not is_batch(e), "/tests/" not in e["file"], e["file"]))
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
    notes = [f"{generated} generated" if generated else "",
             f"{alike} compiled alike in a batch" if alike else "",
             f"{elsewhere} compiled alike in an earlier tree" if elsewhere else ""]
    notes = ", ".join(n for n in notes if n)
    note = f" ({notes} left out)" if notes else ""
    print(f"note: {compiler} accepts all {len(todo)} translation units{note} in {elapsed:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
